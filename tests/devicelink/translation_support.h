// Shared set-up for translation tests: a colour directory, a fresh library
// state, and helpers that translate a device link and read its VCD back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "clrinfo41.h"
#include "devicelink/translate_dlp.h"
#include "support/icc_writer.h"
#include "support/library_state_fixture.h"

class Translation : public testsupport::LibraryStateTest {
protected:
    // Builds the catalogue afresh from the colour directory.
    void Rescan() {
        if (Stuff().initialized) {
            profiles::Reset(state_);
        } else {
            ASSERT_EQ(profiles::Initialize(state_), 1);
        }
    }

    RynPI_ProfileHandle Profile(const std::string& name) {
        return profiles::GetProfileHandleByName(state_, (dir_.LibraryDir() + name).c_str());
    }

    // Writes the file, rescans, translates it; null on failure. The trace
    // then holds what the translation said.
    RynPI_VcdHandle Translate(const std::string& name, const testsupport::Bytes& bytes) {
        dir_.Write(name, bytes);
        Rescan();
        dir_.TakeTrace();
        RynPI_ProfileHandle p = Profile(name);
        EXPECT_NE(p, nullptr) << name << " is not catalogued";
        return p == nullptr ? nullptr : devicelink::TranslateDLP(state_, p);
    }

    // The files a translation writes that are in the colour directory now:
    // VCDs and temporary files, in name order.
    std::vector<std::string> WrittenFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.Path(""))) {
            std::string ext = e.path().extension().string();
            for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (ext == ".VCD" || ext == ".TMP") names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Reads a VCD back through the chunk reader, chunk bytes at a time.
    std::string ReadBack(RynPI_VcdHandle vcd, uint32_t chunk = 4096) {
        std::string text;
        std::string buffer(chunk, '\0');
        for (;;) {
            const uint32_t got = profiles::ReadVcdChunk(state_, vcd, buffer.data(), chunk, uint32_t(text.size()));
            if (got == 0) break;
            text.append(buffer.data(), got);
        }
        return text;
    }
};
