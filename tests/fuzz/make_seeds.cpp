// Writes the synthetic seed inputs of the fuzz corpora (tests/fuzz/corpus),
// made with the test ICC writer: usage: make_fuzz_seeds CORPUS_DIR
#include <string>

#include "support/icc_writer.h"

using testsupport::Bytes;
using testsupport::DeviceLink;
using testsupport::IccWriter;
using testsupport::Lut16;

// Needs the corpus folder as its argument and returns 2 without it. Each seed name starts with its
// subfolder, profile or devicelink, and is joined to that folder as it stands.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string dir = argv[1];
    const auto write = [&](const std::string& name, const Bytes& bytes) { testsupport::WriteFile(dir + "/" + name, bytes); };

    write("profile/printer_with_desc.icm", IccWriter().Desc("Seed printer").Build());
    // The prefix moves the header to byte 128, the second of the two offsets the fuzz targets
    // examine.
    write("profile/printer_behind_prefix.icm", IccWriter().Prefix(128).Desc("Prefixed").Build());
    write("profile/printer_v4_mluc.icm", IccWriter().AddTag("desc", testsupport::MultiLocalized("v4")).Build());
    // The tag table names 'desc' twice with an 8-byte 'pseq' between, so the reader has to settle
    // on one of them.
    write("profile/printer_two_descs.icm", IccWriter().Desc("first").AddTag("pseq", Bytes(8)).Desc("second").Build());
    write("profile/link_with_desc.icm", IccWriter().Class("link").Desc("Seed link").Build());
    write("profile/monitor.icm", IccWriter().Class("mntr").Build());
    write("profile/old_version.icm", IccWriter().VersionBytes(1, 0, 0, 0).Prefix(128).Build());

    // Three inputs, four outputs and 3 grid points make a table of 3 * 3 * 3 * 4 = 108 values.
    write("devicelink/link_3x4_grid3.icc", DeviceLink(Lut16::Make(3, 4, 3, 2, 2)).Build());
    write("devicelink/link_1x1_curves256.icc", DeviceLink(Lut16::Make(1, 1, 2, 256, 256), "GRAY", "GRAY").Build());
    write("devicelink/link_4x4_grid2.icc", DeviceLink(Lut16::Make(4, 4, 2, 2, 2), "CMYK", "CMYK").Build());
    write("devicelink/link_behind_prefix.icc",
          IccWriter().Class("link").Prefix(128).AddTag("A2B0", Lut16::Make(3, 3, 2, 2, 2).Build()).Build());
    // 301 is odd, so the table's data starts off any 2- or 4-byte boundary.
    write("devicelink/link_a2b0_at_301.icc",
          IccWriter().Class("link").AddTag("A2B0", Lut16::Make(2, 2, 2, 2, 2).Build()).PlaceAt(0, 301).Build());
    // The 1100 bytes of 'pseq' come first and push the A2B0 data beyond byte 1024.
    write("devicelink/link_a2b0_past_1024.icc",
          IccWriter().Class("link").AddTag("pseq", Bytes(1100, 1)).AddTag("A2B0", Lut16::Make(3, 4, 2, 2, 2).Build()).Build());
    return 0;
}
