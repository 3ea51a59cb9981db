/*
 * Loads a shared library through the platform's loader, keeps its handle and looks up exports in
 * it. BesideProgram turns a known short name into a list of places and tries them in order through
 * Load, which drops whatever was held before and records the path and any error. Moves hand over
 * the handle and leave the source empty, so one object at a time unloads it.
 */
#include "loaded_library.h"

#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace host {

const char* ModelLibraryFile() { return OSTREL41_MODELDB41_FILE; }
const char* ColourLibraryFile() { return OSTREL41_CLRINFO41_FILE; }

namespace {

// Falls back to "." when the system gives no path or the path has no separator. A program directly
// under "/" yields an empty string, which still works because callers append "/" and a name.
std::string ProgramDirectory() {
#if defined(_WIN32)
    char buffer[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    std::string path(buffer, n);
    const auto slash = path.find_last_of("\\/");
#else
    char buffer[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink writes no terminating zero and returns -1 on failure, so the length comes from n
    // and a failure becomes an empty path.
    std::string path(buffer, n > 0 ? std::size_t(n) : 0);
    const auto slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// An empty result means the name is not one of the two known ones, and BesideProgram then takes it
// as a path.
std::string RuntimeFileOf(const std::string& name) {
    if (name == "modeldb41") return ModelLibraryFile();
    if (name == "clrinfo41") return ColourLibraryFile();
    return "";
}

}  // namespace

LoadedLibrary::LoadedLibrary(const std::string& fileOrPath) { Load(fileOrPath); }

LoadedLibrary LoadedLibrary::BesideProgram(const std::string& nameOrPath) {
    LoadedLibrary library;
    const std::string file = RuntimeFileOf(nameOrPath);
    if (file.empty()) {
        library.Load(nameOrPath);
        return library;
    }
    const std::string here = ProgramDirectory();
    // For a program in /opt/x/bin this tries /opt/x/bin, then /opt/x/bin/../lib, then the bare
    // name through the loader's own search.
    const std::string candidates[] = {here + "/" + file, here + "/../lib/" + file, file};
    for (const std::string& candidate : candidates) {
        library.Load(candidate);
        if (library.loaded()) break;
    }
    // A failure names the first place looked, where a build tree keeps it.
    if (!library.loaded()) {
        library.path_ = candidates[0];
#if defined(_WIN32)
        library.error_ = "cannot load " + library.path_;
#endif
    }
    return library;
}

void LoadedLibrary::Load(const std::string& fileOrPath) {
    Unload();
    path_ = fileOrPath;
    error_.clear();
#if defined(_WIN32)
    handle_ = reinterpret_cast<void*>(LoadLibraryA(fileOrPath.c_str()));
    if (handle_ == nullptr) error_ = "cannot load " + fileOrPath;
#else
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the exports from resolving symbols of libraries loaded later.
    handle_ = dlopen(fileOrPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : "cannot load " + fileOrPath;
    }
#endif
}

void LoadedLibrary::Unload() {
    if (handle_ == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
}

LoadedLibrary::LoadedLibrary(LoadedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)), error_(std::move(other.error_)) {}

LoadedLibrary& LoadedLibrary::operator=(LoadedLibrary&& other) noexcept {
    // Without this test a self-move would unload the library and lose its handle.
    if (this != &other) {
        Unload();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

LoadedLibrary::~LoadedLibrary() { Unload(); }

// The address is good only while this object, or one it is moved into, keeps the library loaded.
void* LoadedLibrary::Find(const char* symbol) const {
    if (handle_ == nullptr) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), symbol));
#else
    return dlsym(handle_, symbol);
#endif
}

}  // namespace host
