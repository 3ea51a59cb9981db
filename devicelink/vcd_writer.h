// VCD writer: turns the lut16 table of a device link into the PostScript text
// of a virtual colour device, lines ending in a carriage return.
#pragma once

#include <cstdint>

#include "devicelink/dlp_reader.h"
#include "platform/platform.h"

namespace devicelink {

// Writes the VCD text of the device link in source to vcd. True once the
// lut16 table was found and found usable and the whole text reached the file
// (a read failure on the way is traced and the text completed). False when
// the table is missing or unusable (nothing written), or when a write failed
// (traced; the file then holds a part of the text and must not be used).
bool TranslateDLPFile(const char* vcdPath, platform::FileHandle source, platform::FileHandle vcd,
                      uint32_t headerOffset);

// The parts of the text, exposed for tests.
void WriteVCD(const Lut16Info& info);
void WriteCurveTable(int entries, int number);
void WriteHexClut(const Lut16Info& info);

// Every byte of the text goes through the sink, which gathers it in a fixed
// buffer and writes it out when full and at the end of the text. The first
// failed or short write is traced, and the sink writes nothing after it.
// FlushVcdSink writes what is held and tells whether every byte given since
// the sink was bound reached the file.
void BindVcdSink(platform::FileHandle vcd);
void VcdSink(const void* bytes, uint32_t length);
void EmitString(const char* text);
bool FlushVcdSink();

}  // namespace devicelink
