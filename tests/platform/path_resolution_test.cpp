// The stand-in's path rules, over an imagined file system: no file is touched.
#include "platform/posix/path_resolution.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/ascii.h"

namespace {

using platform::posix::kPathMax;

// A file system of the given entries; folders end in '/'.
class MemoryView final : public platform::posix::FolderView {
public:
    explicit MemoryView(std::set<std::string> entries) : entries_(std::move(entries)) {}
    // A folder is stored with its final slash but may be asked for without it, so both spellings
    // count: "/win" is found through the entry "/win/".
    bool Exists(const char* path) const override { return entries_.count(path) || entries_.count(std::string(path) + "/"); }
    bool IsFolder(const char* path) const override { return entries_.count(std::string(path) + "/") != 0; }
    // Looks for a direct child of the folder. Under "/win", the entry "/win/System32/" is cut to
    // "System32" and can match, while "/win/System32/spool/" is cut to "System32/spool" and is
    // skipped for the slash left in it. When nothing matches, onDisk keeps its old value.
    bool FindIgnoringCase(const char* folder, const char* name, std::string* onDisk) const override {
        std::string prefix = folder;
        if (prefix.back() != '/') prefix += '/';
        // Each entry is copied, since the loop body cuts it down.
        for (std::string e : entries_) {
            if (e.rfind(prefix, 0) != 0) continue;
            e = e.substr(prefix.size());
            // The folder's own entry is cut to nothing, and back() must not be called on an empty
            // string.
            if (!e.empty() && e.back() == '/') e.pop_back();
            if (e.find('/') == std::string::npos && ostrel::EqualIgnoringCase(e.c_str(), name)) {
                *onDisk = e;
                return true;
            }
        }
        return false;
    }

private:
    // The set is sorted, so of two names that differ only in letter case the search reports the
    // one that sorts first.
    std::set<std::string> entries_;
};

TEST(PathResolution, BackslashesAndLetterCase) {
    // Entries of the current folder start with "./", the form in which the relative case below is
    // resolved. The name press.icm.old checks that a longer name with the same beginning is not
    // taken for Press.ICM.
    const MemoryView view({"/win/", "/win/System32/", "/win/System32/spool/", "/win/System32/spool/Press.ICM",
                           "/win/System32/spool/press.icm.old", "./rel/", "./rel/A.icc"});
    struct Case {
        const char* path;
        const char* resolved;
    };
    const Case cases[] = {
        {"/win/System32/spool/Press.ICM", "/win/System32/spool/Press.ICM"},   // as spelled
        {"\\win\\SYSTEM32\\SPOOL\\press.icm", "/win/System32/spool/Press.ICM"},  // every component folded
        {"/win/System32/spool/PRESS.ICM", "/win/System32/spool/Press.ICM"},   // only the last one
        {"/win/system32/spool/new.vcd", "/win/System32/spool/new.vcd"},       // a new name keeps its spelling
        {"/WIN/nowhere/x.icc", "/win/nowhere/x.icc"},                         // what matches nothing stays
        {"REL\\a.ICC", "./rel/A.icc"},                                        // relative, from the current folder
        {"/win//System32\\\\spool/Press.ICM", "/win/System32/spool/Press.ICM"},  // doubled separators
    };
    for (const Case& c : cases) {
        char out[kPathMax];
        // A failed call ends the test here, before the comparison reads a buffer that may not have
        // been filled.
        ASSERT_TRUE(platform::posix::ResolvePath(c.path, out, view)) << c.path;
        EXPECT_STREQ(out, c.resolved) << c.path;
    }
    char out[kPathMax];
    // A path of kPathMax characters leaves no room for the terminator in a buffer of that size.
    EXPECT_FALSE(platform::posix::ResolvePath(std::string(kPathMax, 'a').c_str(), out, view)) << "too long";
}

TEST(PathResolution, WildcardsAndWindowsNames) {
    struct Match {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // The pattern must cover the whole name, so "*.icm" does not match press.icm.old. A star may
    // stand for nothing, but a question mark needs one character. In "a*b*c" the second star takes
    // "YbZ", which itself holds a b.
    const Match matches[] = {
        {"*.icm", "PRESS.ICM", true}, {"*.icm", "press.icm.old", false}, {"*.ic?", "a.icc", true},
        {"*", "", true},              {"?", "", false},                 {"a*b*c", "aXbYbZc", true},
        {"*.dlp", "x.DLPX", false},
    };
    for (const Match& m : matches)
        EXPECT_EQ(platform::posix::WildcardMatch(m.pattern, m.name), m.matches) << m.pattern << " " << m.name;

    // Spaces, a tilde and bytes above 0x7F such as 0xE9 are allowed; 0x7F itself is among the
    // refused ones below.
    for (const char* good : {"PRESS.ICM", "a b.icc", "~VCD0001.TMP", "\xE9t\xE9.icm"})
        EXPECT_TRUE(platform::posix::WindowsCanName(good)) << good;
    for (const char* bad : {"a<b", "a>b", "a:b", "a\"b", "a\\b", "a|b", "a?b", "a*b", "tab\t", "cr\r", "del\x7f"})
        EXPECT_FALSE(platform::posix::WindowsCanName(bad)) << bad;
}

}  // namespace
