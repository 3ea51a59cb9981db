// The web interface's password check, mended for PAPPL before 1.4.8.
//
// A stored access password is "NONCE~HASH", HASH the SHA2-256 of
// "NONCE:password". To check a password those versions take the nonce from
// the stored string up to a ':', which it never holds, so the whole stored
// string becomes the nonce, and the result begins with the stored string
// itself; the login compares only the stored string's length of it, so
// every password is taken once one is set. PAPPL 1.4.8 takes the nonce up
// to the '~'.
//
// PAPPL's login calls its exported papplSystemHashPassword through the
// dynamic linker, so the definition below, exported by the executable, is
// the one it runs (ordinary symbol interposition). A check takes the nonce up
// to the '~'; making a new hash, with a fresh nonce, stays the library's own.
// At start the program makes sure this definition is the one found, and
// stops when it is not, as a password would then protect nothing.
#include <pappl/pappl.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using HashPassword = char* (*)(pappl_system_t*, const char*, const char*, char*, size_t);

constexpr char kNonceEnd = '~';
// The library's own limits, which a hash it stored was made with: the nonce
// is kept to 99 characters and "NONCE:password" to 255 before it is hashed.
constexpr std::size_t kMaxNonce = 99;
constexpr std::size_t kMaxHashedText = 255;
constexpr std::size_t kSha256Bytes = 32;

HashPassword LibraryHashPassword() {
    static const HashPassword library = [] {
        auto found = reinterpret_cast<HashPassword>(dlsym(RTLD_NEXT, "papplSystemHashPassword"));
        if (found == nullptr) {
            std::fprintf(stderr, "ostrel41-printer-app: PAPPL's password hash was not found: %s\n", dlerror());
            std::abort();
        }
        return found;
    }();
    return library;
}

__attribute__((constructor)) void CheckPasswordMendInForce() {
    if (dlsym(RTLD_DEFAULT, "papplSystemHashPassword") != reinterpret_cast<void*>(&papplSystemHashPassword)) {
        std::fprintf(stderr, "ostrel41-printer-app: the mended password check is not the one PAPPL calls "
                             "(is papplSystemHashPassword exported?)\n");
        std::abort();
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) char* papplSystemHashPassword(pappl_system_t* system,
                                                                                 const char* salt,
                                                                                 const char* password,
                                                                                 char* buffer, size_t bufsize) {
    const char* nonceEnd = salt != nullptr ? std::strchr(salt, kNonceEnd) : nullptr;
    if (system == nullptr || password == nullptr || buffer == nullptr || bufsize == 0 || nonceEnd == nullptr)
        return LibraryHashPassword()(system, salt, password, buffer, bufsize);
    std::string nonce(salt, nonceEnd);
    if (nonce.size() > kMaxNonce) nonce.resize(kMaxNonce);
    std::string text = nonce + ":" + password;
    if (text.size() > kMaxHashedText) text.resize(kMaxHashedText);
    unsigned char hash[kSha256Bytes];
    char hex[2 * kSha256Bytes + 1];
    if (cupsHashData("sha2-256", text.data(), text.size(), hash, sizeof hash) < 0 ||
        cupsHashString(hash, sizeof hash, hex, sizeof hex) == nullptr) {
        *buffer = '\0';  // matches no stored hash
        return buffer;
    }
    std::snprintf(buffer, bufsize, "%s%c%s", nonce.c_str(), kNonceEnd, hex);
    return buffer;
}
