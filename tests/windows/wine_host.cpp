// A Windows host for the two DLLs, run under Wine: it loads them through the
// host-support library (LoadLibraryA), finds exports by name and by ordinal,
// and drives each part of them once, as a printer driver's host would: what
// the Windows build adds (32-bit calls with 64-bit arguments, the structures'
// layout, the version and string resources, the Win32 file functions). What
// each export answers is tested natively. Each check prints a line; the
// last line is "N passed, N failed" and the exit code is the failure count.
//
// usage: wine_host.exe OUTPUT_VCD_FILE
//   The colour directory (GetWindowsDirectoryA + \system32\spool\drivers\color)
//   holds printer.icm, a printer profile described "Wine printer", and
//   link.icc, a device link; the VCD text of link.icc is written to
//   OUTPUT_VCD_FILE.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clrinfo41.h"
#include "exported_functions.h"
#include "library_names.h"
#include "loaded_library.h"
#include "modeldb41.h"

namespace {

// Both counters are changed by Check alone, and the worker threads started further down never call
// it, so they need no lock.
int g_passed = 0;
int g_failed = 0;

// A failed check is counted and the run goes on, so a condition that reads through a pointer or an
// output buffer has to test for success earlier in the same && chain.
void Check(bool ok, const std::string& what) {
    (ok ? g_passed : g_failed)++;
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
}

// The exports' names as the host-support library's table gives them.
std::vector<std::string> ExportList(bool english) {
// Turns each name of a function list into a quoted string and a comma, so that a whole list
// expands into the elements of a braced initialiser.
#define OSTREL41_NAME(name) #name,
    std::vector<std::string> names = {OSTREL41_MODEL_FUNCTIONS(OSTREL41_NAME)};
    if (english) {
        names.push_back("PM_GetValueFromAttributes");
    } else {
        names.insert(names.end(), {OSTREL41_COLOUR_FUNCTIONS(OSTREL41_NAME)});
    }
#undef OSTREL41_NAME
    // Sorting comes after both lists are joined, because CheckExports takes a name's place in the
    // sorted whole as its ordinal. The comparison is by byte value, so capitals come before small
    // letters.
    std::sort(names.begin(), names.end());
    return names;
}

// Every export is found by name, and ordinal k + 1 is the k-th name in
// alphabetical order.
void CheckExports(HMODULE dll, bool english, const char* label) {
    const auto names = ExportList(english);
    bool byName = true;
    bool byOrdinal = true;
    for (std::size_t k = 0; k < names.size(); ++k) {
        FARPROC named = GetProcAddress(dll, names[k].c_str());
        // MAKEINTRESOURCEA puts the number into the low word of a pointer, which GetProcAddress
        // takes as an ordinal and not as a name: k = 0 asks for ordinal 1.
        FARPROC numbered = GetProcAddress(dll, MAKEINTRESOURCEA(k + 1));
        byName = byName && named != nullptr;
        // Two null results also compare equal, so this says something about an export only
        // together with byName.
        byOrdinal = byOrdinal && named == numbered;
    }
    Check(byName, std::string(label) + ": every export found by name");
    Check(byOrdinal, std::string(label) + ": ordinals run from 1 in alphabetical order");
    // With n names in the table, ordinal n + 1 must be free. An export added to the DLL but not to
    // the table shows up here.
    Check(GetProcAddress(dll, MAKEINTRESOURCEA(names.size() + 1)) == nullptr,
          std::string(label) + ": no ordinal past the last");
}

// The calls whose arguments a 32-bit caller passes in two words (a
// PM_Attribute by value), through a pointer to one, or as a structure.
void CheckModel(const host::ModelFunctions& pm, HMODULE dll, bool english, const char* label) {
    const std::string l = label;
    // The English DLL is held to its own completeness test, because it exports
    // PM_GetValueFromAttributes on top of the functions both DLLs share.
    Check(english ? pm.CompleteAsModelDb41() : pm.Complete(), l + ": every model-table export resolved");
    PM_ValueInfo vi{};
    Check(pm.PM_GetValueInfo(0, 2, 3, &vi) == 0 && std::strcmp(vi.Name, english ? "sRGB Display" : "sRGB brillanti") == 0,
          l + ": value 3 of colour correction");
    const PM_Attribute attribute = 0x0001040100000002ULL;  // by value, two argument words, low word first
    uint32_t size = 0;
    char text[1024];
    // The size is asked for first and compared with the exact expected number, so the second call
    // runs only with a size known to fit text. It counts the closing null: 86 means 85 characters
    // in English, 94 means 93 in Italian.
    Check(pm.PM_GetAttrDescSize(0, attribute, &size) == 0 && size == (english ? 86u : 94u) &&
              pm.PM_GetAttrDesc(0, attribute, text, size) == 0 && std::strlen(text) + 1 == size,
          l + ": description");
    PM_Attribute walk = attribute;
    // The starting values 9, 9 and 7 differ from the expected 0, 1 and 0, so an output the call
    // leaves unwritten fails the check.
    uint32_t option = 9, value = 9;
    uint8_t done = 7;
    // The call changes walk in place: 0x0001040100000002 becomes 0x0001040000000000, so the low
    // word goes from 2 to 0 and the high word loses its lowest bit. Both argument words must
    // therefore be written back.
    Check(pm.PM_ExtractNextAttribute(&walk, 0, &option, &value, &done) == 0 && option == 0 && value == 1 &&
              walk == 0x0001040000000000ULL && done == 0,
          l + ": extracting the first value");
    if (english) {
        // The expected 11 is 0x000B, the top 16 bits of the attribute passed. After a successful
        // extraction above, value holds 1, so a call that writes nothing does not pass.
        Check(pm.PM_GetValueFromAttributes(0x000B000000000000ULL, 0, 2, &value) == 0 && value == 11,
              l + ": value from attributes");
    } else {
        Check(GetProcAddress(dll, "PM_GetValueFromAttributes") == nullptr, l + ": value from attributes not exported");
    }
}

// The version resource, read back as Explorer's properties page reads it.
void CheckVersion(HMODULE dll, const char* name) {
    char path[MAX_PATH];
    // The path comes from the loaded module itself, so the resource is read from the very file
    // that was loaded.
    GetModuleFileNameA(dll, path, MAX_PATH);
    // The size is 0 when the file has no version resource. The block is then empty, and the
    // function reports one failed check and returns, since the queries below need a filled block.
    std::vector<char> block(GetFileVersionInfoSizeA(path, nullptr));
    const std::string l = name;
    if (block.empty() || !GetFileVersionInfoA(path, 0, DWORD(block.size()), block.data())) {
        Check(false, l + ": a version resource");
        return;
    }
    // VerQueryValueA hands back pointers into block and copies nothing, so block must stay alive
    // and unchanged while fixed is in use.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // Each half of the version holds two 16-bit numbers, the more significant one on top. A
    // version 1.2.3 would give high = 0x00010002 and low = 0x00030000, with the fourth number 0.
    const DWORD high = (OSTREL41_VERSION_MAJOR << 16) | OSTREL41_VERSION_MINOR;
    const DWORD low = OSTREL41_VERSION_PATCH << 16;
    Check(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr &&
              fixed->dwFileVersionMS == high && fixed->dwFileVersionLS == low && fixed->dwProductVersionMS == high &&
              fixed->dwProductVersionLS == low && fixed->dwFileType == VFT_DLL,
          l + ": file and product version " OSTREL41_VERSION);
    // Looks up one string of the version resource under 040904B0, which is language 0x0409 (US
    // English) and code page 0x04B0 (1200, Unicode). The text is copied out of block, and a key
    // that is not there gives an empty string instead of a null pointer.
    const auto text = [&](const char* key) {
        char* value = nullptr;
        const std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
        return VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value
                   ? std::string(value)
                   : std::string();
    };
    Check(text("OriginalFilename") == l + ".dll" && text("InternalName") == l, l + ": original and internal name");
    Check(text("FileVersion") == OSTREL41_VERSION && text("ProductVersion") == OSTREL41_VERSION,
          l + ": version strings");
    Check(text("ProductName") == "Ostrel 4100 printer libraries" &&
              text("FileDescription").find(l == "MODELDB41" ? "English" : "Italian") != std::string::npos,
          l + ": product and file description");
}

void CheckStrings(HMODULE dll) {
    struct Row { UINT id; const char* text; };
    // The rows take in the first and last identifier of each run in the table: 1 and 49999 alone,
    // 50000 to 50010, 50100 to 50105, and 50200 to 50203.
    const Row rows[] = {{1, "Rynalwick Ostrel 590"}, {49999, "Undefined"}, {50000, "Automatic"}, {50007, "SNAP Press"},
                        {50010, "Fuji Proof"}, {50100, "Not Specified"}, {50105, "Photo"}, {50200, "Undefined"},
                        {50203, "Last Media"}};
    bool all = true;
    char buffer[256];
    // LoadStringA returns 0 for a string it does not find, so buffer is compared only after a
    // successful load. The first mismatch ends the loading, because all is tested first.
    for (const auto& r : rows) all = all && LoadStringA(dll, r.id, buffer, sizeof buffer) > 0 && std::strcmp(buffer, r.text) == 0;
    Check(all, "CLRINFO41: display strings by identifier");
    int count = 0;
    // The runs add up to the expected count: 1 + 1 + 11 + 6 + 4 = 23. A string added to the table
    // needs its identifier here and a new total below.
    for (UINT id : {1u, 49999u, 50000u, 50001u, 50002u, 50003u, 50004u, 50005u, 50006u, 50007u, 50008u, 50009u,
                    50010u, 50100u, 50101u, 50102u, 50103u, 50104u, 50105u, 50200u, 50201u, 50202u, 50203u})
        count += LoadStringA(dll, id, buffer, sizeof buffer) > 0 ? 1 : 0;
    Check(count == 23, "CLRINFO41: 23 display strings");
    bool none = true;
    // These are the identifiers right beside the runs. Windows stores strings in blocks of 16, so
    // 50011 lies in the same block as 50010 and is an entry of length zero, for which LoadStringA
    // also returns 0.
    for (UINT id : {0u, 2u, 50011u, 50106u, 50204u}) none = none && LoadStringA(dll, id, buffer, sizeof buffer) == 0;
    Check(none, "CLRINFO41: no string outside the table");
}

// A reader that lets go of its file 300 ms after it starts.
DWORD WINAPI CloseAfterAMoment(void* handle) {
    // The thread takes over the handle: whoever starts it must not close the handle too. The delay
    // gives a translation started meanwhile time to meet the file while it is still open.
    Sleep(300);
    CloseHandle(static_cast<HANDLE>(handle));
    return 0;
}

// The steps build on each other and cannot be reordered freely. The temporary files must exist
// before RynPI_Initialize, the first VCD text is the reference for every later read-back, and each
// part leaves the VCD's name as the next one expects it.
void CheckCatalogueAndTranslation(const host::ColourFunctions& api, const char* outputPath) {
    const auto initialize = api.RynPI_Initialize;
    const auto count = api.RynPI_GetNumProfiles;
    const auto byName = api.RynPI_GetProfileHandleByName;
    const auto value = api.RynPI_GetProfileValue;
    const auto translate = api.RynPI_TranslateDLP;
    const auto chunk = api.RynPI_GetVcdChunk;
    const auto reset = api.RynPI_Reset;

    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string colour = host::ColourDirectoryText(windows);
    const std::string vcdPath = host::VcdPathOf(colour + "link.icc");
    // Temporary files of translations stopped before their move: one written
    // two hours ago, one just now.
    const std::string oldTemporary = colour + host::TemporaryVcdName(0xABCD);
    const std::string newTemporary = colour + host::TemporaryVcdName(0xABCE);
    for (const std::string& name : {oldTemporary, newTemporary}) {
        HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only this file is aged, and while its handle is still open, since SetFileTime works
        // through a handle with write access.
        if (name == oldTemporary) {
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            ULARGE_INTEGER then;
            then.LowPart = now.dwLowDateTime;
            then.HighPart = now.dwHighDateTime;
            // A FILETIME counts steps of 100 ns, 10,000,000 to the second, so two hours are
            // 72,000,000,000 steps. That is more than 32 bits hold, hence the 64-bit subtraction,
            // which borrows from the high half where needed.
            then.QuadPart -= 2ull * 3600 * 10000000;
            const FILETIME old{then.LowPart, then.HighPart};
            SetFileTime(file, nullptr, nullptr, &old);
        }
        CloseHandle(file);
    }
    Check(initialize() == 1, "RynPI_Initialize");
    Check(GetFileAttributesA(oldTemporary.c_str()) == INVALID_FILE_ATTRIBUTES &&
              GetFileAttributesA(newTemporary.c_str()) != INVALID_FILE_ATTRIBUTES,
          "RynPI_Initialize removes the temporary file written two hours ago, and only that one");
    // The library has to keep this file, so the test removes it; otherwise it could pass for one
    // that a translation left behind.
    DeleteFileA(newTemporary.c_str());
    uint32_t n = 0;
    Check(count(&n) == 0 && n == 2, "two profiles catalogued, got " + std::to_string(n));

    RynPI_ProfileHandle printer = byName((colour + "printer.icm").c_str());
    uint32_t cls = 0;
    char text[600];
    Check(printer != nullptr && value(printer, PV_DEVICE_CLASS, &cls) == 0 && cls == 0x70727472u,
          "printer.icm is a printer profile");
    Check(printer != nullptr && value(printer, PV_DESCRIPTION, text) == 0 && std::strcmp(text, "Wine printer") == 0,
          "printer.icm described");
    Check(printer != nullptr && value(printer, PV_PATH, text) == 0 && colour + "printer.icm" == text,
          "printer.icm path " + std::string(text));

    // The name is given in capitals although the file is link.icc, so the lookup has to disregard
    // case.
    RynPI_ProfileHandle link = byName((colour + "LINK.ICC").c_str());
    RynPI_VcdHandle vcd = link != nullptr ? translate(link) : nullptr;
    Check(vcd != nullptr, "link.icc translated");
    std::string vcdText;
    char buffer[777];
    // The text gathered so far gives the next offset, so full chunks are asked for at 0, 777, 1554
    // and so on, and a short one still leads to the right place. A return of 0 ends the loop.
    for (uint32_t got; vcd != nullptr && (got = chunk(vcd, buffer, sizeof buffer, uint32_t(vcdText.size()))) != 0;)
        vcdText.append(buffer, got);
    Check(vcdText.size() > 1000, "VCD read back in chunks: " + std::to_string(vcdText.size()) + " bytes");
    Check(translate(link) == vcd, "a second translation returns the same entry");
    // Both offsets have the top bit set. Taken as signed 32-bit numbers they would be -2^31 and
    // -1, before the start of the file, instead of far past its end.
    Check(chunk(vcd, buffer, sizeof buffer, 0x80000000u) == 0 && chunk(vcd, buffer, sizeof buffer, 0xFFFFFFFFu) == 0,
          "chunks at 2^31 and 0xFFFFFFFF give nothing");

    // Why the DLL does not keep its VCDs open, as the Linux build does: a
    // handle that shares delete access still keeps MoveFileExA from putting
    // another file onto the name (access denied), so a VCD held open would
    // keep every other process from making the same VCD.
    {
        const std::string held = colour + "held.bin";
        const std::string incoming = colour + "incoming.bin";
        for (const std::string& name : {held, incoming}) {
            HANDLE f = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            CloseHandle(f);
        }
        // The holder shares reading and deleting, the most lenient way a pure reader could keep
        // the file open, and the replacement is still expected to fail.
        HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const BOOL replaced = MoveFileExA(incoming.c_str(), held.c_str(), MOVEFILE_REPLACE_EXISTING);
        // The error is fetched before CloseHandle, which could overwrite it.
        const DWORD error = replaced ? 0 : GetLastError();
        CloseHandle(holder);
        std::printf("     (a name held open with delete sharing: MoveFileExA %s, error %lu)\n",
                    replaced ? "replaced it" : "failed", static_cast<unsigned long>(error));
        Check(holder != INVALID_HANDLE_VALUE && !replaced && error == ERROR_ACCESS_DENIED,
              "a name held open, even with delete sharing, cannot be replaced");
        DeleteFileA(held.c_str());
        DeleteFileA(incoming.c_str());
    }

    // Another file moved onto the VCD's name between two chunks, as another
    // process's translation would: the handle reads none of it, and the
    // next translation makes the VCD anew.
    const std::string replacement = colour + "other.bin";
    HANDLE other = CreateFileA(replacement.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD otherWritten = 0;
    // 4000 bytes reach well past offset 777, where the second chunk is asked for. A return of 0
    // there thus means that the handle refuses the new file, not that the file has ended.
    const std::string otherText(4000, 'O');
    WriteFile(other, otherText.data(), DWORD(otherText.size()), &otherWritten, nullptr);
    CloseHandle(other);
    // The && chain fixes the order: one full chunk of the VCD, then the move, then two reads that
    // must both give 0, one further on and one from the start.
    Check(vcd != nullptr && chunk(vcd, buffer, sizeof buffer, 0) == sizeof buffer &&
              MoveFileExA(replacement.c_str(), vcdPath.c_str(), MOVEFILE_REPLACE_EXISTING) &&
              chunk(vcd, buffer, sizeof buffer, sizeof buffer) == 0 && chunk(vcd, buffer, sizeof buffer, 0) == 0,
          "a VCD replaced between chunks reads nothing more");
    RynPI_VcdHandle remade = link != nullptr ? translate(link) : nullptr;
    std::string remadeText;
    for (uint32_t got; remade != nullptr && (got = chunk(remade, buffer, sizeof buffer, uint32_t(remadeText.size()))) != 0;)
        remadeText.append(buffer, got);
    // A different handle shows that the old entry was not handed out again, and the equal text
    // shows that the new VCD was built from the link and not read from the replacement.
    Check(remade != nullptr && remade != vcd && remadeText == vcdText, "the replaced VCD is made anew");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((colour + "*.TMP").c_str(), &found);
    // FindFirstFileA fails when nothing matches, so the invalid handle is the good outcome, and
    // FindClose is needed only in the other case.
    Check(search == INVALID_HANDLE_VALUE, "no temporary file is left");
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    // Binary mode writes the bytes as the DLL gave them; text mode on Windows would put a carriage
    // return before each line feed.
    if (FILE* f = std::fopen(outputPath, "wb")) {
        std::fwrite(vcdText.data(), 1, vcdText.size(), f);
        std::fclose(f);
    }
    // Handles obtained before a reset are not used after it: link is looked up again each time,
    // without a second RynPI_Initialize.
    reset();
    Check(GetFileAttributesA(vcdPath.c_str()) == INVALID_FILE_ATTRIBUTES, "RynPI_Reset deletes the VCD");

    // Another host's file moved onto the VCD's name since is that host's:
    // the reset leaves it.
    link = byName((colour + "LINK.ICC").c_str());
    const bool made = link != nullptr && translate(link) != nullptr;
    HANDLE foreign = CreateFileA(replacement.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    WriteFile(foreign, otherText.data(), DWORD(otherText.size()), &otherWritten, nullptr);
    CloseHandle(foreign);
    const bool moved = MoveFileExA(replacement.c_str(), (colour + "link.VCD").c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    reset();
    WIN32_FILE_ATTRIBUTE_DATA kept;
    // The file is known by its size, 4000 bytes. The structure is filled only when
    // GetFileAttributesExA succeeds, so the size is compared last.
    Check(made && moved && GetFileAttributesExA((colour + "link.VCD").c_str(), GetFileExInfoStandard, &kept) &&
              kept.nFileSizeLow == otherText.size(),
          "RynPI_Reset leaves another host's file that took the VCD's name");
    DeleteFileA((colour + "link.VCD").c_str());

    // An unregistered VCD that a reader holds open for a moment: the new
    // VCD's move waits for the reader, then replaces the file.
    const std::string stalePath = vcdPath;
    // CREATE_NEW fails when the name is taken, so this relies on the deletion of link.VCD just
    // above.
    HANDLE stale = CreateFileA(stalePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(stale, "old", 3, &written, nullptr);
    CloseHandle(stale);
    // The reader shares reading but not deleting, so the file cannot be replaced until this handle
    // is closed.
    HANDLE reader = CreateFileA(stalePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    Check(reader != INVALID_HANDLE_VALUE, "a reader holds the stale VCD");
    // The releaser must be running before translate is called, because translate waits on this
    // thread until the reader has gone. The reader's handle now belongs to the releaser.
    HANDLE releaser = CreateThread(nullptr, 0, CloseAfterAMoment, reader, 0, nullptr);
    link = byName((colour + "LINK.ICC").c_str());
    vcd = link != nullptr ? translate(link) : nullptr;
    WaitForSingleObject(releaser, INFINITE);
    CloseHandle(releaser);
    std::string again;
    for (uint32_t got; vcd != nullptr && (got = chunk(vcd, buffer, sizeof buffer, uint32_t(again.size()))) != 0;)
        again.append(buffer, got);
    // Equal text also shows that the three bytes "old" were really replaced.
    Check(vcd != nullptr && again == vcdText, "the move waits for a reader of the file it replaces");
    reset();
}

// Four threads of the host call the DLL at once, 20 rounds, the VCDs made
// afresh before each: every walk of the catalogue, translation and read-back
// must give what one thread alone gets.
struct Walker {
    // The two tables are shared by all threads and only read. Each thread writes its own result,
    // which is read after the thread has ended.
    const host::ColourFunctions* api;
    const host::ModelFunctions* model;
    std::string result;
};

// Writes down return codes and values as one text, so that two walks can be compared with ==.
// Handles are left out, since their values may differ between walks that are otherwise alike.
std::string Walk(const host::ColourFunctions& api, const host::ModelFunctions& model) {
    std::string out;
    uint32_t n = 0;
    out += std::to_string(api.RynPI_GetNumProfiles(&n)) + " ";
    out += std::to_string(n) + " profiles\n";
    for (uint32_t i = 0; i < n; ++i) {
        RynPI_ProfileHandle profile = nullptr;
        uint32_t deviceClass = 0;
        // Cleared for each profile, so a call that fails without writing adds an empty path and
        // not the remains of an earlier one.
        char text[PV_PATH_SIZE] = {};
        out += std::to_string(api.RynPI_GetProfileHandle(i, &profile)) + " ";
        out += std::to_string(api.RynPI_GetProfileValue(profile, PV_DEVICE_CLASS, &deviceClass)) + " ";
        out += std::to_string(api.RynPI_GetProfileValue(profile, PV_PATH, text)) + " ";
        out += std::string(text) + "\n";
        // Other profiles add just their line of values; a link goes on to be translated and read
        // back.
        if (deviceClass != 0x6C696E6Bu) continue;  // 'link'
        RynPI_VcdHandle vcd = api.RynPI_TranslateDLP(profile);
        if (vcd == nullptr) {
            out += "no VCD\n";
            continue;
        }
        std::string vcdText;
        char buffer[4093];
        for (uint32_t got; (got = api.RynPI_GetVcdChunk(vcd, buffer, sizeof buffer, uint32_t(vcdText.size()))) != 0;)
            vcdText.append(buffer, got);
        out += vcdText + "\n";
    }
    char text[1024] = {};
    out += std::to_string(model.PM_GetAttrDesc(0, 0x0001040100000002ULL, text, sizeof text)) + " ";
    out += std::string(text) + "\n";
    return out;
}

// CreateThread passes a single pointer, so the Walker carries both the inputs and the place for
// the answer.
DWORD WINAPI WalkOnThisThread(void* argument) {
    auto* walker = static_cast<Walker*>(argument);
    walker->result = Walk(*walker->api, *walker->model);
    return 0;
}

void CheckThreads(const host::ColourFunctions& api, const host::ModelFunctions& model) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    const auto reset = api.RynPI_Reset;
    // The reference walk, too, starts without VCDs, so it goes through the same work as the
    // threads do.
    reset();
    const std::string alone = Walk(api, model);
    int differing = 0;
    for (int round = 0; round < kRounds; ++round) {
        // No walk is running here, because the wait below ends each round. All four threads then
        // find the VCD gone and compete to make it.
        reset();
        Walker walkers[kThreads];
        HANDLE threads[kThreads];
        for (int t = 0; t < kThreads; ++t) {
            walkers[t].api = &api;
            walkers[t].model = &model;
            threads[t] = CreateThread(nullptr, 0, WalkOnThisThread, &walkers[t], 0, nullptr);
        }
        // Waits for all four without a time limit. walkers lives in this round's scope, so no
        // thread may outlast the round.
        WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
        for (int t = 0; t < kThreads; ++t) {
            CloseHandle(threads[t]);
            if (walkers[t].result != alone) ++differing;
        }
    }
    // Without this, the comparison could pass with every walk failing in the same way.
    Check(alone.find("no VCD") == std::string::npos && alone.size() > 1000, "one thread walks, translates and reads back");
    // The 80 is 4 threads times 20 rounds, written out by hand; it has to follow a change of
    // either constant.
    Check(differing == 0, "four threads, 20 rounds: " + std::to_string(differing) + " of 80 walks differ from one thread's");
    reset();
}

void CheckPrinterAndIcm(const host::ColourFunctions& api) {
    const auto disable = api.RynPI_DisableHostIcm;
    const auto enable = api.RynPI_EnableHostIcm;
    const auto restore = api.RynPI_RestoreHostIcm;
    // An attribute's address as the 32-bit argument word.
    const PM_Attribute attribute = 0x0001040100000002ULL;
    uint32_t size = 0;
    // The query takes the attribute's address as a plain integer, so the variable must stay alive
    // until the call returns.
    Check(api.RynPI_GetPrinterValue("Ostrel", PV_HEADER_SIZE, reinterpret_cast<uintptr_t>(&attribute), &size) == 0 &&
              size == 379,
          "header size through the printer query");

    // What the platform answers for a DISPLAY device context, asked directly;
    // the library must report the same.
    HDC dc = CreateDCA(nullptr, "DISPLAY", nullptr, nullptr);
    Check(dc != nullptr, "the platform makes a DISPLAY device context");
    // The query comes first, because the next two calls change the mode of this device context.
    // SetICMMode returns 0 on failure, so a nonzero answer means success, and a missing device
    // context counts as failure in all three.
    const int initial = dc != nullptr ? SetICMMode(dc, ICM_QUERY) : 0;
    const bool canTurnOff = dc != nullptr && SetICMMode(dc, ICM_OFF) != 0;
    const bool canTurnOn = dc != nullptr && SetICMMode(dc, ICM_ON) != 0;
    if (dc != nullptr) DeleteDC(dc);
    std::printf("     (DISPLAY: ICM mode %d, off %s, on %s)\n", initial, canTurnOff ? "yes" : "no", canTurnOn ? "yes" : "no");
    Check(disable("DISPLAY") == (canTurnOff ? 1 : 0), "ICM off on a DISPLAY device context");
    Check(enable("DISPLAY") == (canTurnOn ? 1 : 0), "ICM on on a DISPLAY device context");
    // Restoring comes after the calls that switch the mode, and is expected to succeed exactly
    // when the platform could tell the initial mode.
    Check(restore("DISPLAY") == (initial != 0 ? 1 : 0), "ICM mode restored on a DISPLAY device context");
    Check(disable("No Such Printer") == 0 && enable("No Such Printer") == 0 && restore("No Such Printer") == 0,
          "no device context for an unknown name");
}

}  // namespace

// Returns the number of failed checks, or 100 when the run cannot begin because the argument is
// missing or a DLL does not load.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: wine_host.exe OUTPUT_VCD_FILE\n");
        return 100;
    }
    // Both library objects are declared before the handles and function tables taken from them,
    // and so outlive them.
    const host::LoadedLibrary englishLibrary(host::ModelLibraryFile());
    const host::LoadedLibrary italianLibrary(host::ColourLibraryFile());
    Check(englishLibrary.loaded() && italianLibrary.loaded(), "both DLLs load");
    if (!englishLibrary.loaded() || !italianLibrary.loaded()) return 100;
    const auto english = static_cast<HMODULE>(englishLibrary.handle());
    const auto italian = static_cast<HMODULE>(italianLibrary.handle());
    const host::ColourFunctions api(italianLibrary);
    Check(api.Complete(), "CLRINFO41: every RynPI_ export resolved");
    CheckExports(english, true, "MODELDB41");
    CheckExports(italian, false, "CLRINFO41");
    CheckModel(host::ModelFunctions(englishLibrary), english, true, "MODELDB41");
    CheckModel(host::ModelFunctions(italianLibrary), italian, false, "CLRINFO41");
    CheckVersion(english, "MODELDB41");
    CheckVersion(italian, "CLRINFO41");
    CheckStrings(italian);
    char buffer[16];
    Check(LoadStringA(english, 1, buffer, sizeof buffer) == 0, "MODELDB41 carries no strings");
    // The groups below call through the table's pointers without testing them, so they run only
    // when all were resolved. The catalogue group goes first, as it makes the one call to
    // RynPI_Initialize.
    if (api.Complete()) {
        CheckCatalogueAndTranslation(api, argv[1]);
        CheckThreads(api, host::ModelFunctions(italianLibrary));
        CheckPrinterAndIcm(api);
    }
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed;
}
