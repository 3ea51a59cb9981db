// A C stream with one owner: it is moved, never copied, and closed when its
// owner goes. A host that must see a failing close calls std::fclose on
// release() itself.
#pragma once

#include <cstdio>
#include <memory>

namespace host {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens path as std::fopen does; null (with errno set) on failure.
inline OwnedFile OpenFile(const char* path, const char* mode) { return OwnedFile(std::fopen(path, mode)); }

}  // namespace host
