// MODELDB41: the PM_ exports over the English edition of the model table.
// The library holds no state; its Windows entry reports success for every reason.
#include "modeldb/model_queries.h"
#include "modeldb/model_records.h"
#include "modeldb41.h"

namespace {
const modeldb::Edition& LibraryEdition() { return modeldb::EnglishEdition(); }
}  // namespace

#include "libraries/pm_exports.inc"

extern "C" OSTREL41_API int32_t OSTREL41_CALL PM_GetValueFromAttributes(PM_Attribute attribute, uint32_t printer,
                                                                        uint32_t option, uint32_t* value) {
    return modeldb::GetValueFromAttributes(LibraryEdition(), attribute, printer, option, value);
}

#if defined(_WIN32)
extern "C" int __stdcall DllMain(void* /*module*/, unsigned long /*reason*/, void* /*reserved*/) { return 1; }
#endif
