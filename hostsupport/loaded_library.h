// A library loaded at run time, as a printer driver's host loads MODELDB41 or
// CLRINFO41, with its exports resolved by name. The object owns the load: it
// is moved, never copied, and unloads the library when it goes.
#pragma once

#include <string>

namespace host {

// The runtime file names of the two libraries: the sonames on Linux (which a
// runtime package ships without the development symlinks), the DLLs' names on
// Windows.
const char* ModelLibraryFile();
const char* ColourLibraryFile();

class LoadedLibrary {
public:
    // Loads fileOrPath as the system's loader finds it: a bare file name
    // through the program's run path and the system's search path, anything
    // else as the path it is. On failure loaded() is false and error() says why.
    explicit LoadedLibrary(const std::string& fileOrPath);

    // "modeldb41" or "clrinfo41" by its runtime file name, looked for beside
    // the program (a build tree), in the installed lib/ beside its bin/, and
    // on the system's search path; any other text is a path.
    static LoadedLibrary BesideProgram(const std::string& nameOrPath);

    LoadedLibrary(LoadedLibrary&& other) noexcept;
    LoadedLibrary& operator=(LoadedLibrary&& other) noexcept;
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    ~LoadedLibrary();

    bool loaded() const { return handle_ != nullptr; }
    // The module handle (an HMODULE on Windows); null when not loaded.
    void* handle() const { return handle_; }
    // The file name or path the library was loaded from (or last tried).
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

    // An export's address; null when the library lacks it or is not loaded.
    void* Find(const char* symbol) const;

private:
    LoadedLibrary() = default;
    void Load(const std::string& fileOrPath);
    void Unload();

    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

}  // namespace host
