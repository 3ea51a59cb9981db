// VCD writer: turns the lut16 table of a device link into the PostScript text
// of a virtual colour device, lines ending in a carriage return.
#pragma once

#include <cstdint>

#include "devicelink/dlp_reader.h"
#include "profiles/platform/platform.h"

namespace devicelink {

// Writes the VCD text of the device link in source to vcd. True once the
// lut16 table was found and found usable and the text written (read and write
// failures on the way are traced and the text is completed); false, with
// nothing written, when the table is missing or unusable.
bool TranslateDLPFile(const char* vcdPath, platform::FileHandle source, platform::FileHandle vcd,
                      uint32_t headerOffset);

// The parts of the text, exposed for tests.
void WriteVCD(const Lut16Info& info);
void WriteCurveTable(int entries, int number);
void WriteHexClut(const Lut16Info& info);

// Every byte of the text goes through the sink, which gathers it in a fixed
// buffer and writes it out when full and at the end of the text; a failed
// write is traced and writing goes on.
void BindVcdSink(platform::FileHandle vcd);
void VcdSink(const void* bytes, uint32_t length);
void EmitString(const char* text);
void FlushVcdSink();

}  // namespace devicelink
