// Loads a shared library the way a host does and resolves its exports by name.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace testsupport {

class DynamicLibrary {
public:
    // RTLD_NOW makes an unresolved function fail here instead of at its first call, and RTLD_LOCAL
    // keeps the symbols away from libraries loaded later.
    explicit DynamicLibrary(const std::string& path, int flags = RTLD_NOW | RTLD_LOCAL)
        : handle_(dlopen(path.c_str(), flags)) {
        if (handle_ == nullptr) throw std::runtime_error("cannot load " + path + ": " + dlerror());
    }
    ~DynamicLibrary() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    void* Find(const char* name) const { return dlsym(handle_, name); }

    // Throws for a missing export, where Find returns null. Fn must be the export's real type, as
    // nothing checks it, and the pointer must not be used after this object is gone.
    template <typename Fn>
    Fn* Get(const char* name) const {
        void* p = Find(name);
        if (p == nullptr) throw std::runtime_error(std::string("missing export ") + name);
        return reinterpret_cast<Fn*>(p);
    }

private:
    void* handle_;
};

}  // namespace testsupport
