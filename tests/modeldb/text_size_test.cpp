// The size queries and the fills of the two texts of an attribute code, over
// every code that names at most one value per option (no choice counting as
// an option's value), in both editions: the size is the filled text's length
// and its terminator, and a buffer one short is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "modeldb/model_queries.h"
#include "modeldb/model_records.h"

namespace {

using modeldb::Edition;

// Every code made of one value (or none) of each option.
std::vector<PM_Attribute> EveryAttribute(const modeldb::PM_Printer& p) {
    std::vector<PM_Attribute> codes{0};
    for (uint32_t oi = 0; oi < p.OptionCount; ++oi) {
        std::vector<PM_Attribute> next;
        for (PM_Attribute code : codes) {
            for (uint32_t vi = 0; vi < p.Options[oi].Info.ValueCount; ++vi)
                next.push_back(code | p.Options[oi].Values[vi].Info.Code);
        }
        codes = std::move(next);
    }
    return codes;
}

class TextSizes : public ::testing::TestWithParam<const Edition*> {};

TEST_P(TextSizes, EachSizeIsItsFilledTextAndTerminator) {
    const Edition& e = *GetParam();
    const std::vector<PM_Attribute> codes = EveryAttribute(*e.PrinterTable[0]);
    ASSERT_GT(codes.size(), 100u);
    using Size = int32_t (*)(const Edition&, uint32_t, PM_Attribute, uint32_t*);
    using Fill = int32_t (*)(const Edition&, uint32_t, PM_Attribute, char*, uint32_t);
    const struct {
        const char* text;
        Size size;
        Fill fill;
    } texts[] = {{"description", modeldb::GetAttrDescSize, modeldb::GetAttrDesc},
                 {"header", modeldb::GetHeaderSize, modeldb::GetHeader}};
    for (const auto& t : texts) {
        for (PM_Attribute code : codes) {
            SCOPED_TRACE(std::string(t.text) + " of " + std::to_string(code));
            uint32_t size = 0;
            ASSERT_EQ(t.size(e, 0, code, &size), ostrel::kOk);
            std::vector<char> buffer(size + 8, '#');
            ASSERT_EQ(t.fill(e, 0, code, buffer.data(), size), ostrel::kOk);
            EXPECT_EQ(std::strlen(buffer.data()) + 1, size);
            EXPECT_EQ(buffer[size], '#') << "nothing past the size";
            if (size > 1) {
                EXPECT_EQ(t.fill(e, 0, code, buffer.data(), size - 1), ostrel::kBuffer);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, TextSizes,
                         ::testing::Values(&modeldb::EnglishEdition(), &modeldb::ItalianEdition()),
                         [](const auto& param) { return param.index == 0 ? "English" : "Italian"; });

}  // namespace
