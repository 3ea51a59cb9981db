// Printer lookup, value requests and host ICM control of CLRINFO41, linked
// statically over the Italian edition, with the stand-in's printers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "clrinfo41.h"
#include "modeldb/model_records.h"
#include "printer/host_icm.h"
#include "printer/printer_queries.h"
#include "profiles/library_state.h"
#include "platform/platform_faults.h"
#include "support/color_directory.h"

namespace {

// The edition is an argument of the queries, not a global setting; the names expected below are
// those of the Italian tables.
const modeldb::Edition& Italian() { return modeldb::ItalianEdition(); }

using testsupport::ColorDirectory;

// Gives each test a fresh library state and its own list of host printers. dir_ also collects the
// trace, which the tests compare whole, so an extra or missing trace line fails them.
class PrinterQueries : public ::testing::Test {
protected:
    void SetUp() override {
        state_.Create();
        const std::string list = dir_.windowsDir() + "/printers.txt";
        // One device and its profile per line, split by a tab. The three entries serve
        // IcmProfileOfADeviceContext: a profile that fits, one too long for a small buffer, and a
        // device with none.
        testsupport::WriteFile(list, Bytes("# device<TAB>ICM profile\nOstrel 4100 PS\tOSTREL41.ICM\n"
                                           "Office Laser\tlaser-profile-with-a-long-name.icc\nNo Profile\t\n"));
        setenv("CLRINFO41_PRINTERS", list.c_str(), 1);
        // Taking the trace also empties it, so what the setup traced does not show up in a test's
        // first comparison.
        dir_.TakeTrace();
    }
    void TearDown() override {
        // Checked after every test, so a path that fails must release its device context just as a
        // successful one does.
        EXPECT_EQ(platform::faults::LiveDeviceContexts(), 0) << "a device context was left behind";
        unsetenv("CLRINFO41_PRINTERS");
        // HostIcmWithoutTheRecord has already destroyed the state by now, so Destroy has to bear a
        // second call.
        state_.Destroy();
    }
    static testsupport::Bytes Bytes(const std::string& s) { return testsupport::Bytes(s.begin(), s.end()); }

    std::string Text(const char* printer, uint32_t request, uintptr_t argument, int32_t* result) {
        // The '#' filling shows whether the call wrote at all: an untouched buffer comes back as
        // 1099 '#' characters, not as an empty text. The last byte is set to zero so that the
        // result can be read as a string in that case too. The call is not told the buffer's size.
        char out[1100];
        std::memset(out, '#', sizeof out);
        out[sizeof out - 1] = '\0';
        *result = printer::GetPrinterValue(Italian(), printer, request, argument, out);
        return out;
    }

    profiles::LibraryState state_;
    ColorDirectory dir_;
};

TEST_F(PrinterQueries, PrinterHandles) {
    struct Case { const char* handle; int32_t result; const char* trace; };
    // The accepted handles fit a case-sensitive search for the handle inside the model's name:
    // "4100" is found although it is no beginning, and the empty handle matches. "Ostrel 4100 PS"
    // is a host device's name and fails here. A null handle has its own result, 4, and its own
    // trace.
    const Case cases[] = {
        {"4100", 0, ""}, {"Ostrel", 0, ""}, {"Ostrel 4100", 0, ""}, {"", 0, ""},
        {"ostrel", 2, "Unknown printer!\n"}, {"OSTREL 4100", 2, "Unknown printer!\n"},
        {"Ostrel 4100 PS", 2, "Unknown printer!\n"}, {nullptr, 4, "Bad PrinterHandle!\n"},
    };
    for (const auto& c : cases) {
        uint32_t tag = 0;
        EXPECT_EQ(printer::GetPrinterValue(Italian(), c.handle, PV_MODEL_TAG, 0, &tag), c.result) << (c.handle ? c.handle : "null");
        EXPECT_EQ(dir_.TakeTrace(), c.trace);
        if (c.result == 0) {
            // Compared as bytes in memory, so the tag reads "0041" whatever the machine's byte
            // order.
            EXPECT_EQ(std::memcmp(&tag, "0041", 4), 0);
        }
    }
}

TEST_F(PrinterQueries, OrderOfChecks) {
    uint32_t u = 77;
    struct Case { const char* label; const char* printer; uint32_t request; uintptr_t argument; void* output; int32_t result; };
    // Several rows break two rules at once, and the result shows which check came first. A null
    // output with color index 99 gives 4, not the 2 of a bad index. Request 19298 with argument 2
    // gives 8, but with 3, the number of modes, it gives 2, so the index is checked before that
    // answer.
    const Case cases[] = {
        {"unknown printer comes first", "HP", 1, 0, nullptr, 2},
        {"below the range", "Ostrel", 19282, 0, &u, 2},
        {"above the range", "Ostrel", 19304, 0, &u, 2},
        {"19288 before the output", "Ostrel", 19288, 0, nullptr, 2},
        {"19292", "Ostrel", 19292, 0, &u, 2},
        {"null output", "Ostrel", PV_MODEL_TAG, 0, nullptr, 4},
        {"null output, ICM profile", "Ostrel", PV_ICM_PROFILE, 100, nullptr, 4},
        {"null output before the index", "Ostrel", PV_COLOR_NAME, 99, nullptr, 4},
        {"index equal to the count", "Ostrel", PV_COLOR_NAME, 11, &u, 2},
        {"index -1", "Ostrel", PV_MEDIA_NAME, 0xFFFFFFFFu, &u, 2},
        {"family tag, any index", "Ostrel", PV_FAMILY_TAG, 0, &u, 2},
        {"19298 within the modes", "Ostrel", 19298, 2, &u, 8},
        {"19298 past the modes", "Ostrel", 19298, 3, &u, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printer::GetPrinterValue(Italian(), c.printer, c.request, c.argument, c.output), c.result) << c.label;
        EXPECT_EQ(u, 77u) << c.label << ": nothing written";
    }
    // An unknown printer and a request out of range both give 2, so in the first row only this
    // trace proves that the printer was looked up before the request was checked. The single line
    // also shows that no other row failed on its printer.
    EXPECT_EQ(dir_.TakeTrace(), "Unknown printer!\n") << "the other checks trace nothing";
}

TEST_F(PrinterQueries, NumbersAndTags) {
    struct Case { uint32_t request; uint32_t value; };
    // These counts bound the indexes used elsewhere: 11 colors means 0 to 10, so OrderOfChecks
    // uses 11 as the first bad one.
    const Case cases[] = {{PV_FAMILY_COUNT, 0}, {PV_COLOR_COUNT, 11}, {PV_MEDIA_COUNT, 5}, {PV_MODE_COUNT, 3}};
    for (const auto& c : cases) {
        uint32_t u = 77;
        // The argument 12345 would be far out of range as an index; the count requests ignore it.
        EXPECT_EQ(printer::GetPrinterValue(Italian(), "4100", c.request, 12345, &u), 0) << c.request;
        EXPECT_EQ(u, c.value) << c.request;
    }
    uint32_t n = 9;
    EXPECT_EQ(printer::GetNumPrinters(Italian(), &n), 0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(printer::GetNumPrinters(Italian(), nullptr), 4);
    uint32_t tag = 0;
    std::memcpy(&tag, "0041", 4);
    // The tag is the one the model itself reports, yet the answer is 10, since the family has no
    // entries to compare it with. The printer is looked up before that: an unknown name gives 2
    // and a null one 4.
    EXPECT_EQ(printer::VerifyPrinterModel(Italian(), "Ostrel", tag), 10) << "the family is empty";
    EXPECT_EQ(printer::VerifyPrinterModel(Italian(), "Canon", tag), 2);
    EXPECT_EQ(printer::VerifyPrinterModel(Italian(), nullptr, tag), 4);
}

TEST_F(PrinterQueries, NamesAndKeys) {
    struct Case { uint32_t request; uintptr_t argument; const char* text; };
    // Color 10, media 4 and mode 2 are the last valid indexes. An empty option key is a successful
    // answer with result 0, not a failure.
    const Case cases[] = {
        {PV_COLOR_NAME, 0, "Qualche"}, {PV_COLOR_NAME, 3, "sRGB brillanti"}, {PV_COLOR_NAME, 10, "Bianco e nero"},
        {PV_MEDIA_NAME, 4, "Etichette"}, {PV_MODE_NAME, 2, "Foto  600x600 dpi:"},
        {PV_MEDIA_OPTION_KEY, 0, ""}, {PV_MODE_OPTION_KEY, 0, "OutputMode"},
    };
    for (const auto& c : cases) {
        int32_t r = -1;
        EXPECT_EQ(Text("Ostrel", c.request, c.argument, &r), c.text) << c.request << "/" << c.argument;
        EXPECT_EQ(r, 0);
    }
}

TEST_F(PrinterQueries, ValuesSelectedByAnAttribute) {
    struct Case { uint32_t request; uint64_t attribute; int32_t result; const char* text; };
    // Result 10 means that no entry matches the attribute; the text is then written as empty
    // instead of being left alone. An empty text with result 0, as for the media key, means that
    // the entry was found but its key is empty.
    const Case cases[] = {
        {PV_MEDIA_NAME_OF_ATTR, 0, 0, "Qualche"},
        {PV_MEDIA_NAME_OF_ATTR, 0x0001040300000002ULL, 0, "Cartoncino"},
        {PV_MEDIA_KEY_OF_ATTR, 0x0001040300000002ULL, 0, ""},
        {PV_MEDIA_NAME_OF_ATTR, 0x000000000000007FULL, 10, ""},
        {PV_MODE_NAME_OF_ATTR, 0x0000050000000000ULL, 0, "Foto  600x600 dpi:"},
        {PV_MODE_KEY_OF_ATTR, 0x0000040000000000ULL, 0, "Standard"},
        {PV_MODE_NAME_OF_ATTR, 0x0000070000000000ULL, 10, ""},
        {PV_MODE_KEY_OF_ATTR, 0x0000030000000000ULL, 10, ""},
    };
    for (const auto& c : cases) {
        int32_t r = -1;
        const uint64_t attribute = c.attribute;
        // The request's argument is the address of the 64-bit attribute, not its value, so the
        // attribute has to live until the call returns.
        EXPECT_EQ(Text("Ostrel", c.request, reinterpret_cast<uintptr_t>(&attribute), &r), c.text) << c.request;
        EXPECT_EQ(r, c.result) << c.request;
    }
    // A null attribute address: 4, and the empty text where the request writes one.
    for (uint32_t request : {PV_MEDIA_NAME_OF_ATTR, PV_MODE_KEY_OF_ATTR, PV_HEADER}) {
        int32_t r = -1;
        EXPECT_EQ(Text("Ostrel", request, 0, &r), "");
        EXPECT_EQ(r, 4);
    }
    uint32_t size = 77;
    // Unlike the text requests above, the size request leaves its output untouched when the
    // attribute's address is null.
    EXPECT_EQ(printer::GetPrinterValue(Italian(), "Ostrel", PV_HEADER_SIZE, 0, &size), 4);
    EXPECT_EQ(size, 77u);
}

TEST_F(PrinterQueries, HeaderAndItsSize) {
    // The trace shows this value as two hexadecimal halves without leading zeros, the upper 32
    // bits first: 10401, then 2.
    const uint64_t attribute = 0x0001040100000002ULL;
    const uintptr_t address = reinterpret_cast<uintptr_t>(&attribute);
    uint32_t size = 0;
    ASSERT_EQ(printer::GetPrinterValue(Italian(), "Ostrel", PV_HEADER_SIZE, address, &size), 0);
    // The size counts the terminator: 378 characters, as strlen finds below, and one byte more. A
    // caller can allocate exactly this much.
    EXPECT_EQ(size, 379u);
    EXPECT_EQ(dir_.TakeTrace(), "Attribute for header size 10401 2\n");
    char header[1024];
    ASSERT_EQ(printer::GetPrinterValue(Italian(), "Ostrel", PV_HEADER, address, header), 0);
    EXPECT_EQ(std::strlen(header), 378u);
    char expectedPointer[64];
    // The trace holds the output buffer's address, which differs from run to run, so the expected
    // text is built from the address in the same upper-case hexadecimal form.
    std::snprintf(expectedPointer, sizeof expectedPointer, "%llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(header)));
    EXPECT_EQ(dir_.TakeTrace(),
              std::string("Attribute for header 10401 2\nPointer for header ") + expectedPointer + "\n");
}

TEST_F(PrinterQueries, IcmProfileOfADeviceContext) {
    // The buffer serves both ways for this request: it brings the device's name in and takes the
    // profile's name out, while the argument gives its capacity.
    char out[64] = "Ostrel 4100 PS";
    EXPECT_EQ(printer::GetPrinterValue(Italian(), "Ostrel", PV_ICM_PROFILE, sizeof out, out), 0);
    EXPECT_STREQ(out, "OSTREL41.ICM");

    struct Case { const char* device; uintptr_t capacity; };
    // The first profile name has 34 characters and needs 35 bytes, so a capacity of 10 is too
    // small. The other two are a listed device without a profile and a device not in the list.
    const Case failures[] = {{"Office Laser", 10}, {"No Profile", 64}, {"Unknown Device", 64}};
    for (const auto& c : failures) {
        // Each call overwrites the device's name, so it has to be written anew before the next
        // one.
        std::strcpy(out, c.device);
        EXPECT_EQ(printer::GetPrinterValue(Italian(), "Ostrel", PV_ICM_PROFILE, c.capacity, out), 4) << c.device;
        EXPECT_STREQ(out, "") << c.device;
    }
    // A capacity of 0 leaves the buffer alone: not even the terminator fits.
    std::strcpy(out, "Office Laser");
    EXPECT_EQ(printer::GetPrinterValue(Italian(), "Ostrel", PV_ICM_PROFILE, 0, out), 4);
    EXPECT_STREQ(out, "Office Laser");
    // The printer handle must still name a printer of the model table.
    std::strcpy(out, "Ostrel 4100 PS");
    // "Laser" is part of a host device's name but of no model's, and the valid device in the
    // buffer does not make up for that.
    EXPECT_EQ(printer::GetPrinterValue(Italian(), "Laser", PV_ICM_PROFILE, sizeof out, out), 2);
}

TEST_F(PrinterQueries, HostIcmSequences) {
    // Points at the record inside state_ itself, so a change made through it below is what the
    // next call sees. The host ICM calls return 1 for success and 0 for failure, the reverse of
    // the value requests, where 0 is success.
    profiles::PMYSTUFF stuff = nullptr;
    ASSERT_EQ(state_.Get(&stuff), 0);
    // Restore before anything was recorded applies 0, which no platform takes.
    EXPECT_EQ(printer::RestoreHostIcm(state_, "Office Laser"), 0);
    EXPECT_EQ(dir_.TakeTrace(), "RestoreICM: restoring ICM mode to: 0\nRestoreICM: can't set ICM mode: 0\n");

    EXPECT_EQ(printer::DisableHostIcm(state_, "Ostrel 4100 PS"), 1);
    EXPECT_EQ(dir_.TakeTrace(), "DisableICM: storing ICM mode: 1\n");
    // The device is found although its case differs from the list's, unlike a printer handle. The
    // mode stored is the one found on this device before the change, so it is 1 again.
    EXPECT_EQ(printer::EnableHostIcm(state_, "office laser"), 1);
    EXPECT_EQ(dir_.TakeTrace(), "EnableICM: storing ICM mode: 1\n");
    stuff->savedIcmMode = 2;  // as if the last device had had ICM on
    EXPECT_EQ(printer::RestoreHostIcm(state_, "Ostrel 4100 PS"), 1);
    EXPECT_EQ(dir_.TakeTrace(), "RestoreICM: restoring ICM mode to: 2\n");

    // An unknown device: the trace names it, and the recorded mode stays.
    EXPECT_EQ(printer::DisableHostIcm(state_, "Nobody"), 0);
    EXPECT_EQ(printer::EnableHostIcm(state_, "Nobody"), 0);
    EXPECT_EQ(printer::RestoreHostIcm(state_, "Nobody"), 0);
    EXPECT_EQ(dir_.TakeTrace(), "DisableICM: can't create DC for: Nobody\nEnableICM: can't create DC for: Nobody\n"
                                "RestoreICM: can't create DC for: Nobody\n");
    // Still the 2 set above: a failed DisableHostIcm or EnableHostIcm must not overwrite the mode
    // that a later restore needs.
    EXPECT_EQ(stuff->savedIcmMode, 2);
}

TEST_F(PrinterQueries, HostIcmWithoutTheRecord) {
    state_.Destroy();
    // The device is valid, so the 0 comes from the absent record alone, and that case is silent.
    EXPECT_EQ(printer::DisableHostIcm(state_, "Ostrel 4100 PS"), 0);
    EXPECT_EQ(printer::EnableHostIcm(state_, "Ostrel 4100 PS"), 0);
    EXPECT_EQ(printer::RestoreHostIcm(state_, "Ostrel 4100 PS"), 0);
    EXPECT_EQ(dir_.TakeTrace(), "");
    // The printer queries need no record.
    uint32_t n = 0;
    EXPECT_EQ(printer::GetPrinterValue(Italian(), "Ostrel", PV_COLOR_COUNT, 0, &n), 0);
    EXPECT_EQ(n, 11u);
}

TEST_F(PrinterQueries, HostIcmWithADamagedRecord) {
    profiles::PMYSTUFF stuff = nullptr;
    ASSERT_EQ(state_.Get(&stuff), 0);
    stuff->signature = 0;
    EXPECT_EQ(printer::EnableHostIcm(state_, "Ostrel 4100 PS"), 0);
    // The signature is checked before any device is used, so this is the only line traced although
    // the device exists.
    EXPECT_EQ(dir_.TakeTrace(), "MYSTUFF pointer corrupted!\n");
    // Put back so that TearDown destroys an intact record.
    stuff->signature = 0x4B53534Bu;
}

}  // namespace
