// The printer application's JPEG pages: a JPEG is decoded whole before it is
// sent, and the job's cancel stops the decoding, single-scan or progressive.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "documents.h"
#include "owned_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 256;

// A grey-and-colour JPEG of kSide x kSide pixels, progressive or baseline.
void WriteJpeg(const std::string& path, bool progressive) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    host::OwnedFile file = host::OpenFile(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_stdio_dest(&info, file.get());
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(kSide * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < kSide; ++x) {
            row[std::size_t(x) * 3] = JSAMPLE(x);
            row[std::size_t(x) * 3 + 1] = JSAMPLE(info.next_scanline);
            row[std::size_t(x) * 3 + 2] = JSAMPLE(128);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
}

class JpegPages : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        folder_ = (fs::temp_directory_path() / "jpeg-pages-XXXXXX").string();
        ASSERT_NE(mkdtemp(folder_.data()), nullptr);
        jpeg_ = folder_ + "/page.jpg";
        WriteJpeg(jpeg_, GetParam());
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The page's conversion, with canceled as the job's cancel; the
    // PostScript written, or the reason.
    bool Convert(const std::function<bool()>& canceled, std::string& error, long* written = nullptr) {
        host::OwnedFile out = host::OpenFile((folder_ + "/page.ps").c_str(), "wb");
        const bool ok = ostrel41app::JpegToPostScript(jpeg_, out.get(), "page", {}, {}, error, canceled);
        if (written != nullptr) *written = std::ftell(out.get());
        return ok;
    }

    std::string folder_, jpeg_;
};

TEST_P(JpegPages, ConvertWhole) {
    std::string error;
    long written = 0;
    EXPECT_TRUE(Convert({}, error, &written)) << error;
    EXPECT_GT(written, 0);
}

// Canceled at once, or after some steps of the decoding: it stops there,
// saying so, and writes nothing.
TEST_P(JpegPages, CancelStopsTheDecoding) {
    for (int steps : {0, 1, 10}) {
        int asked = 0;
        std::string error;
        long written = -1;
        EXPECT_FALSE(Convert([&] { return asked++ >= steps; }, error, &written)) << steps;
        EXPECT_EQ(error, "canceled while the JPEG was decoded") << steps;
        EXPECT_EQ(written, 0) << steps;
        EXPECT_EQ(asked, steps + 1) << "asked again after the cancel";
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, JpegPages, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "progressive" : "baseline"; });

}  // namespace
