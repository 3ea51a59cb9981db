// CLRINFO41: the Italian edition of the model table behind the PM_ exports,
// and the library's entry, which creates the library-state record when a
// process attaches the library and destroys it when the process detaches it.
#include "modeldb/model_records.h"
#include "profiles/library_state.h"

namespace modeldb {
const Edition& LibraryEdition() { return ItalianEdition(); }
}  // namespace modeldb

#if defined(_WIN32)
extern "C" int __stdcall DllMain(void* /*module*/, unsigned long reason, void* /*reserved*/) {
    constexpr unsigned long kProcessDetach = 0;
    constexpr unsigned long kProcessAttach = 1;
    if (reason == kProcessAttach) profiles::CreateMyStuff();
    if (reason == kProcessDetach) profiles::DestroyMyStuff();
    return 1;  // the library loads even when the record could not be made
}
#else
// On ELF the shared object's constructor and destructor stand for process
// attach and detach.
__attribute__((constructor)) static void ProcessAttach() { profiles::CreateMyStuff(); }
__attribute__((destructor)) static void ProcessDetach() { profiles::DestroyMyStuff(); }
#endif
