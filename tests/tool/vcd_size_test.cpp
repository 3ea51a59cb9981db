// The VCD size that inspect foresees is the emitter run over a counting sink;
// the library writes the same emitter's text. For every device link the
// tests use (the sample's, the fuzz corpus's and links made by Little CMS's
// linkicc), the count is the length of the text a memory sink receives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "clrinfo41.h"
#include "icc/icc_reader.h"
#include "icc/vcd_emitter.h"

namespace fs = std::filesystem;

namespace {

class Quiet final : public icc::LinkEvents {
public:
    void SeekFailed(uint32_t) override {}
    void ReadFailed(uint32_t, uint32_t) override {}
    void Lut16NotFound() override {}
    void BadColorModel() override {}
    void BadLut16() override {}
};

std::vector<unsigned char> Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The links: each file of the folders given, and what linkicc makes when it is there.
std::vector<fs::path> Links(const fs::path& scratch) {
    std::vector<fs::path> links;
    for (const char* folder : {FUZZ_CORPUS, SAMPLE_COLOUR}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) links.push_back(entry.path());
    }
    const std::string srgb = "/usr/share/color/icc/sRGB.icc";
    const struct {
        const char* name;
        std::string args;
    } made[] = {{"rgb2lab.icc", "-n 17 " + srgb + " '*Lab'"},
                {"rgb2rgb.icc", "-n 9 " + srgb + " " + srgb},
                {"lab2rgb_linear.icc", "-l -n 5 '*Lab' " + srgb}};
    for (const auto& m : made) {
        const fs::path out = scratch / m.name;
        const std::string command = "linkicc -r 2.3 -o '" + out.string() + "' " + m.args + " >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) links.push_back(out);
    }
    return links;
}

TEST(VcdSize, TheCountIsTheText) {
    const fs::path scratch = fs::temp_directory_path() / ("ostrel41-vcd-size-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    int translated = 0;
    for (const fs::path& path : Links(scratch)) {
        SCOPED_TRACE(path.string());
        const std::vector<unsigned char> bytes = Read(path);
        icc::MemorySource source(bytes.data(), bytes.size());
        const icc::HeaderSearch search = icc::FindHeader(source);
        if (!search.accepted()) continue;
        Quiet events;
        icc::LinkReader reader(source, events);
        icc::Lut16Info info;
        if (!reader.Locate(search.last().position) || !reader.ReadInfo(&info)) continue;
        const std::string vcdPath = "C:\\WINDOWS" RYNPI_COLOR_SUBDIR + path.stem().string() + RYNPI_VCD_EXTENSION;
        icc::StringSink text;
        icc::VcdEmitter(text).Emit(vcdPath.c_str(), info, reader);
        icc::CountingSink counted;
        icc::VcdEmitter(counted).Emit(vcdPath.c_str(), info, reader);
        EXPECT_EQ(counted.bytes(), text.text().size());
        ++translated;
    }
    fs::remove_all(scratch);
    EXPECT_GE(translated, 4) << "the sample's links and some of the corpus";
}

}  // namespace
