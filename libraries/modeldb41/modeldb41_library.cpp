// MODELDB41: the English edition of the model table behind the PM_ exports.
// The library holds no state; its Windows entry reports success for every reason.
#include "modeldb/model_records.h"

namespace modeldb {
const Edition& LibraryEdition() { return EnglishEdition(); }
}  // namespace modeldb

#if defined(_WIN32)
extern "C" int __stdcall DllMain(void* /*module*/, unsigned long /*reason*/, void* /*reserved*/) { return 1; }
#endif
