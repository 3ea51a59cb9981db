#!/usr/bin/env python3
"""Derives small_link.vcd from the rules of the VCD text alone, without the
writer, and checks the golden file against it (or prints it with --print).

The link: 2 inputs, 3 outputs, 2 grid points, curve tables of 2 entries;
input curves rise (0, 65535), output curves fall (65535, 0); output colour
space 'CMY '; CLUT entries as in SmallLinkMatchesTheGoldenText."""
import sys

CR = "\r"
CLUT = [0x0000, 0x00FF, 0x0100, 0x12FF, 0xABCD, 0xFFFF, 0x7F00, 0x8000, 0x0001, 0xFE00, 0x5555, 0xAAAA]
INPUTS, OUTPUTS, GRID, MODEL = 2, 3, 2, "CMY "


def thousandths(k, falling):
    # A two-entry curve sampled at 256 points is linear: sample k is
    # 65535*k/255 (or its fall), in thousandths with halves rounded up.
    k = 255 - k if falling else k
    return (2000 * k + 255) // 510  # floor(1000*k/255 + 1/2), in integers


def curve(head, falling):
    lines = [head + " [" + CR]
    for line in range(16):
        lines.append("".join(" %3d" % thousandths(16 * line + s, falling) for s in range(16)) + CR)
    return "".join(lines) + "] def" + CR


def text():
    t = (CR + "/rynvcd 8 dict def" + CR
         + "/rynvcdp1 {dup 0 exch 2 copy {2 sub put 1 add 2 copy} forall pop pop pop /ASCII85Decode filter} bind def" + CR
         + "/rynvcdp2 {get exch 255 mul round cvi 2 mul 2 copy 1 add get 3 1 roll get 256 mul add 65535 div} bind def" + CR
         + "/rynvcdrp {readstring pop} bind def /rynvcdsd {string def} bind def" + CR
         + "rynvcd begin" + CR)
    t += "".join(curve("/e%d" % k, False) for k in range(1, INPUTS + 1))
    t += "".join(curve("/d%d" % k, True) for k in range(1, OUTPUTS + 1))
    t += ("<</DeviceRenderingInfo currentpagedevice 1 index get 1 dict copy dup /VirtualColorDevice "
          "<</Type 2 /SourceColorModel /" + MODEL + CR + "/Encode [")
    t += "".join("{rynvcd /e%d get exch 255 mul round cvi get .001 mul}" % k + CR for k in range(1, INPUTS + 1))
    t += "]" + CR + "/Decode ["
    t += "".join("{rynvcd /d%d get exch 255 mul round cvi get .001 mul}" % k + CR for k in range(1, OUTPUTS + 1))
    t += "]" + CR + "/PrimaryInterpolationTableWidth %d /PrimaryInterpolationTableSize [" % OUTPUTS
    t += " %d" % GRID * INPUTS
    t += "]" + CR + "/PrimaryInterpolationTable ["
    per = len(CLUT) // GRID  # the CLUT values of one grid point of the first input
    for point in range(GRID):
        entries = CLUT[point * per:(point + 1) * per]
        t += "<" + CR + "".join("%02x" % (e >> 8) for e in entries) + CR + ">" + CR  # high bytes only
    return t + "]>> put >>setpagedevice end" + CR


if __name__ == "__main__":
    if sys.argv[1:2] == ["--print"]:
        sys.stdout.write(text())
        sys.exit(0)
    golden = open(sys.argv[1], "rb").read().decode("latin-1")
    if golden != text():
        sys.exit("%s differs from the text the rules give" % sys.argv[1])
