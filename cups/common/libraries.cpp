#include "libraries.h"

#include <dlfcn.h>

namespace ostrel41cups {

// A bare file name makes the loader search the program's run path, which the
// build sets relative to the program ($ORIGIN), before anything else.
LoadedLibrary::LoadedLibrary(const char* fileName) : handle_(dlopen(fileName, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : std::string("cannot load ") + fileName;
    }
}

LoadedLibrary::~LoadedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

void* LoadedLibrary::Find(const char* symbol) const { return handle_ != nullptr ? dlsym(handle_, symbol) : nullptr; }

}  // namespace ostrel41cups
