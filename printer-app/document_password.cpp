/*
 * Keeps a document password out of the job's attributes: the request handler moves it into an
 * in-memory map and leaves a random token in its place. When the job is printed, the token is
 * exchanged for the password, which can then be written to a file as a PostScript definition for
 * Ghostscript. Both sides of the map work under one mutex.
 */
#include "document_password.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

namespace ostrel41app {
namespace {

// A password whose job never came to be printed is let go after a day.
constexpr auto kKeptAtMost = std::chrono::hours(24);
constexpr std::size_t kTokenBytes = 16;

struct KeptPassword {
    std::string password;
    // A steady clock, so setting the system time does not change an entry's age.
    std::chrono::steady_clock::time_point kept;
};

std::mutex keptMutex;
std::map<std::string, KeptPassword> kept;  // by token

std::string Hex(const unsigned char* data, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // High half first: byte 0x4a becomes "4a", so the 16 token bytes give 32 characters.
    for (std::size_t i = 0; i < size; ++i) out += kDigits[data[i] >> 4], out += kDigits[data[i] & 15];
    return out;
}

// Overwrites a password before its memory goes.
void Forget(std::string& password) {
    // Volatile keeps the compiler from dropping these writes as dead stores.
    volatile char* p = password.data();
    for (std::size_t i = 0; i < password.size(); ++i) p[i] = 0;
    password.clear();
}

std::optional<std::string> NewToken() {
    unsigned char bytes[kTokenBytes];
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) return std::nullopt;
    return Hex(bytes, sizeof bytes);
}

}  // namespace

void TakePasswordFromRequest(ipp_t* request) {
    ipp_attribute_t* attr;
    // Tokens that came with the request go first, so the job carries none but the one added below.
    while ((attr = ippFindAttribute(request, kDocumentPasswordToken, IPP_TAG_ZERO)) != nullptr)
        ippDeleteAttribute(request, attr);
    if ((attr = ippFindAttribute(request, "document-password", IPP_TAG_ZERO)) == nullptr) return;
    int length = 0;
    const void* value = ippGetValueTag(attr) == IPP_TAG_STRING ? ippGetOctetString(attr, 0, &length) : nullptr;
    // Copied by length before the original is zeroed, so embedded zero bytes survive; a value of
    // another type counts as an empty password.
    std::string password = value != nullptr ? std::string(static_cast<const char*>(value), std::size_t(length)) : "";
    // The value goes from the request whatever becomes of it.
    if (value != nullptr) std::memset(const_cast<void*>(value), 0, std::size_t(length));
    ippDeleteAttribute(request, attr);
    const std::optional<std::string> token = NewToken();
    // A password of another operation, or too long to take, is dropped: its
    // PDF then fails to open, with the job's document-password-error.
    if (ippGetOperation(request) != IPP_OP_PRINT_JOB || length > kMaxDocumentPassword || !token) {
        Forget(password);
        return;
    }
    {
        std::lock_guard lock(keptMutex);
        const auto now = std::chrono::steady_clock::now();
        // Expired entries are swept only here, when a new password arrives; erase returns the next
        // valid iterator.
        for (auto it = kept.begin(); it != kept.end();)
            if (now - it->second.kept > kKeptAtMost)
                Forget(it->second.password), it = kept.erase(it);
            else
                ++it;
        kept[*token] = {password, now};
    }
    Forget(password);
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, kDocumentPasswordToken, nullptr, token->c_str());
}

std::optional<std::string> TakeDocumentPassword(pappl_job_t* job) {
    const char* token = ippGetString(papplJobGetAttribute(job, kDocumentPasswordToken), 0, nullptr);
    if (token == nullptr) return std::nullopt;
    std::lock_guard lock(keptMutex);
    auto it = kept.find(token);
    if (it == kept.end()) return std::nullopt;
    // A token works once: the entry is erased, so a second call for the same job returns nothing.
    std::optional<std::string> password = std::move(it->second.password);
    kept.erase(it);
    return password;
}

bool WritePasswordFile(const std::string& path, const std::string& password, std::string& error) {
    // O_EXCL refuses a path that already exists, and mode 0600 keeps the file to its owner.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot keep the document's password for Ghostscript: " + std::string(std::strerror(errno));
        return false;
    }
    // Hex needs no PostScript escaping: the password a(b is written as <612862>.
    std::string text = "/PDFPassword <" + Hex(reinterpret_cast<const unsigned char*>(password.data()), password.size()) +
                       "> def\n";
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    Forget(text);
    // close comes first in the condition so that it runs even after a failed write; a short write
    // also counts as failure, and the partial file is removed.
    if (close(fd) != 0 || !written) {
        error = "cannot keep the document's password for Ghostscript";
        unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace ostrel41app
