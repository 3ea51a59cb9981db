/*
 * Opens a shared library at run time and hands out its exports by name, with one branch for
 * Windows and one for POSIX systems. Open turns a short name into candidate paths, tries them in
 * order and wraps the first handle that loads. The object owns that handle: Find looks symbols up
 * in it and the destructor releases it, so a pointer from Find must not be used once the object is
 * gone. A failed Open still returns an object, with a null handle and the error text set.
 */
#include "host_library.h"

#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

std::string ExecutableDirectory() {
#if defined(_WIN32)
    char buffer[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    std::string path(buffer, n);
    const auto slash = path.find_last_of("\\/");
#else
    char buffer[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink adds no terminator and gives -1 on failure, so the length decides: a failure leaves
    // the path empty and the result is ".".
    std::string path(buffer, n > 0 ? std::size_t(n) : 0);
    const auto slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// An empty result tells Open that the name is not a known short name and has to be taken as a
// path.
std::string FileNameFor(const std::string& name) {
#if defined(_WIN32)
    if (name == "modeldb41") return "MODELDB41.dll";
    if (name == "clrinfo41") return "CLRINFO41.dll";
#else
    // The runtime name (the soname), which a runtime package ships without
    // the development symlink.
    if (name == "modeldb41") return "libmodeldb41.so.1";
    if (name == "clrinfo41") return "libclrinfo41.so.1";
#endif
    return "";
}

void* Load(const std::string& path) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
    // RTLD_NOW makes unresolved symbols fail here, while Open can still try the next candidate,
    // and RTLD_LOCAL keeps the exports out of the lookup of other libraries.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

}  // namespace

HostLibrary HostLibrary::Open(const std::string& name, std::string& error) {
    const std::string file = FileNameFor(name);
    // A name of ours is looked for beside the tool (the build tree), in the
    // installed lib/ and on the system's search path; anything else is a path.
    std::vector<std::string> candidates{file.empty() ? name : ExecutableDirectory() + "/" + file};
    if (!file.empty()) {
        candidates.push_back(ExecutableDirectory() + "/../lib/" + file);
        // Without a slash in it, the name is left to the system loader's own search.
        candidates.push_back(file);
    }
    void* handle = nullptr;
    std::string path = candidates.front();
    for (const std::string& candidate : candidates) {
        if ((handle = Load(candidate)) != nullptr) {
            path = candidate;
            break;
        }
    }
    if (handle == nullptr) {
#if defined(_WIN32)
        error = "cannot load " + path;
#else
        const char* why = dlerror();
        error = why != nullptr ? why : "cannot load " + path;
#endif
    }
    return HostLibrary(handle, path);
}

// The source is left with a null handle, so only one of the two objects closes the library.
HostLibrary::HostLibrary(HostLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

HostLibrary::~HostLibrary() {
    if (handle_ == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

void* HostLibrary::Find(const char* symbol) const {
    if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), symbol));
#else
    return dlsym(handle_, symbol);
#endif
}
