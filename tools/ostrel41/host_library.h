// Loads MODELDB41 or CLRINFO41 at run time, as a printer driver's host does,
// and resolves exports by name.
#pragma once

#include <string>

class HostLibrary {
public:
    // name is "modeldb41", "clrinfo41" or a path to a library file. Bare
    // names are looked for beside the executable first.
    static HostLibrary Open(const std::string& name, std::string& error);

    HostLibrary(HostLibrary&& other) noexcept;
    HostLibrary& operator=(HostLibrary&&) = delete;
    HostLibrary(const HostLibrary&) = delete;
    ~HostLibrary();

    void* Find(const char* symbol) const;

    template <typename Fn>
    Fn* Get(const char* symbol) const {
        return reinterpret_cast<Fn*>(Find(symbol));
    }

    const std::string& path() const { return path_; }
    void* handle() const { return handle_; }

private:
    HostLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void* handle_;
    std::string path_;
};
