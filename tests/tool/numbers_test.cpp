// The tool's numbers in and out: '.' as the decimal point whatever locale
// the process runs in, where printf and strtod would take the locale's.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>

#include "numbers.h"

namespace {

// Checks number formatting and parsing, first under a process locale whose decimal point is a
// comma, then over tables of accepted and refused text. The fixture switches the locale before its
// test and restores it afterwards, because setlocale acts on the whole process.
constexpr char kCommaLocale[] = "de_DE.UTF-8";

// Selects a locale whose decimal point is ',' for LC_NUMERIC; one built with
// localedef into a temporary folder when the system has none. False when
// none can be had.
bool UseCommaLocale(const std::filesystem::path& folder) {
    if (std::setlocale(LC_NUMERIC, kCommaLocale) != nullptr) return true;
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (folder / kCommaLocale).string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    // glibc searches LOCPATH for compiled locales, so it must be set before the second setlocale
    // call can find the one just built.
    setenv("LOCPATH", folder.c_str(), 1);
    return std::setlocale(LC_NUMERIC, kCommaLocale) != nullptr;
}

class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() / ("ostrel41-locale-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        // A skip in SetUp leaves out the test body, but TearDown still runs and removes the
        // folder.
        if (!UseCommaLocale(folder_)) GTEST_SKIP() << "no comma-decimal locale (Debian package locales: localedef)";
    }
    void TearDown() override {
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    std::filesystem::path folder_;
};

TEST_F(CommaLocale, NumbersKeepTheirPoint) {
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 0.5);
    ASSERT_STREQ(printed, "0,5") << "the locale does not change printf: the test would show nothing";

    EXPECT_EQ(numbers::Fixed(0.25, 6), "0.250000");
    EXPECT_EQ(numbers::Fixed(-12.5, 1), "-12.5");
    EXPECT_EQ(numbers::General(1.0 / 3.0, 9), "0.333333333");
    double value = 0;
    EXPECT_TRUE(numbers::ReadDecimal("0.25", &value));
    EXPECT_EQ(value, 0.25);
    // The comma is refused even while the locale makes it the decimal point.
    EXPECT_FALSE(numbers::ReadDecimal("0,25", &value));
}

TEST(Numbers, ReadDecimalTakesWholeNumbersOnly) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"0.5", true, 0.5}, {"+0.5", true, 0.5}, {"-0.5", true, -0.5}, {".5", true, 0.5},   {"1e-3", true, 0.001},
        {"1", true, 1.0},   {"", false, 0},      {"+", false, 0},      {"++1", false, 0},   {"+-1", false, 0},
        {"0.5 ", false, 0}, {" 0.5", false, 0},  {"0x1", false, 0},    {"0.5x", false, 0},  {"1,5", false, 0},
    };
    for (const auto& c : cases) {
        // A starting value that no case expects, so an accepted text that stored nothing would
        // fail the comparison below.
        double value = -7;
        EXPECT_EQ(numbers::ReadDecimal(c.text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(Numbers, ReadUnsignedAndInteger) {
    uint64_t u = 0;
    EXPECT_TRUE(numbers::ReadUnsigned("FFFFFFFFFFFFFFFF", 16, &u));
    EXPECT_EQ(u, ~uint64_t(0));
    // Seventeen hex digits: this is 2^64, one more than the sixteen Fs above.
    EXPECT_FALSE(numbers::ReadUnsigned("10000000000000000", 16, &u)) << "past 64 bits";
    // strtoull would accept a sign and wrap -1 to the largest value; here both signs are refused.
    EXPECT_FALSE(numbers::ReadUnsigned("-1", 10, &u));
    EXPECT_FALSE(numbers::ReadUnsigned("+1", 10, &u));
    int i = 0;
    EXPECT_TRUE(numbers::ReadInteger("-3", &i));
    EXPECT_EQ(i, -3);
    EXPECT_FALSE(numbers::ReadInteger("3a", &i));
}

}  // namespace
