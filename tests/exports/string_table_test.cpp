// The display strings of CLRINFO41's native shared object, found by name as a
// host finds them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "clrinfo41.h"
#include "exported_functions.h"
#include "loaded_library.h"

namespace {

TEST(StringTable, TwentyThreeStringsByIdentifier) {
    host::LoadedLibrary lib(CLRINFO41_PATH);
    // The symbol is a data object, not a function, so its address is cast straight to the table
    // type declared in clrinfo41.h.
    const auto* table = static_cast<const RynPI_StringTable*>(lib.Find("CLRINFO41_StringTable"));
    ASSERT_NE(table, nullptr);
    // Stops the test on a wrong count, before the loop relies on it to walk Entries.
    ASSERT_EQ(table->Count, 23u);
    std::map<uint32_t, std::string> strings;
    for (uint32_t k = 0; k < table->Count; ++k) {
        // The first entry has no predecessor to compare with. The strict comparison also rules out
        // duplicate identifiers, which the map would otherwise hide by overwriting the earlier
        // text.
        if (k > 0) {
            EXPECT_LT(table->Entries[k - 1].Id, table->Entries[k].Id) << "in identifier order";
        }
        strings[table->Entries[k].Id] = table->Entries[k].Text;
    }
    const std::map<uint32_t, std::string> expected = {
        {1, "Rynalwick Ostrel 590"}, {49999, "Undefined"}, {50000, "Automatic"}, {50001, "None"},
        {50002, "Vivid Color"}, {50003, "sRGB Display"}, {50004, "SWOP Press"}, {50005, "Euroscale Press"},
        {50006, "Commercial Press"}, {50007, "SNAP Press"}, {50008, "DIC"}, {50009, "Toyo"},
        {50010, "Fuji Proof"}, {50100, "Not Specified"}, {50101, "Standard Monochrome"},
        {50102, "Photo Monochrome"}, {50103, "Standard"}, {50104, "Enhanced"}, {50105, "Photo"},
        {50200, "Undefined"}, {50201, "First Media"}, {50202, "Second Media"}, {50203, "Last Media"},
    };
    EXPECT_EQ(strings, expected);
    // Apart from 0, these are the identifiers just past the end of a run, such as 50011 after
    // 50010. Using count instead of the index operator keeps the lookup from inserting them.
    for (uint32_t missing : {0u, 2u, 50011u, 50106u, 50204u}) EXPECT_EQ(strings.count(missing), 0u) << missing;
    host::LoadedLibrary english(MODELDB41_PATH);
    EXPECT_EQ(english.Find("CLRINFO41_StringTable"), nullptr) << "MODELDB41 carries no strings";
}

}  // namespace
