#!/usr/bin/env bash
# The proof of an A4 page against Ghostscript rendering the same page through
# the same device link: the page (a 256 x 256 RGB image of 65,536 colours over
# the whole page, photo-like for the proof's table of colours, with text and
# patches over it) proofed at 150 dpi with the sample's RGB link into a PNG,
# and Ghostscript's own rendering of it through the link (-sDeviceLinkProfile,
# tiff32nc). Best of three runs each. Then the proof's peak resident memory at
# 300 dpi, from /usr/bin/time: the largest of the tool and Ghostscript, which
# renders in a process of its own, and Ghostscript's alone.
#
# usage: proof_bench.sh BUILD_DIR [--no-goals]
#   --no-goals  report without holding the figures to their goals (the proof
#               at most 1.5x Ghostscript's time, at most 64 MiB at 300 dpi)
set -euo pipefail
build=$(cd "$1" && pwd)
goals=yes
[[ ${2:-} == --no-goals ]] && goals=no
tool=$build/bin/ostrel41
windir=$build/sample/windows
link=$windir/SYSTEM32/SPOOL/DRIVERS/COLOR/RGB2OSTREL.ICC
for p in gs python3 /usr/bin/time; do
  command -v "$p" >/dev/null || { echo "$p is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }
done
[[ -x $tool && -f $link ]] || { echo "build the tool and the sample first" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - "$tmp/page.ps" <<'PY'
import sys
side = 256
rows = []
for y in range(side):
    row = bytearray()
    for x in range(side):
        row += bytes((x, y, (x * y) >> 8 ^ (x + y) & 0xFF))
    rows.append(row.hex())
with open(sys.argv[1], "w") as f:
    f.write("%!PS\n<< /PageSize [595 842] >> setpagedevice\n")
    f.write("gsave 0 0 translate 595 842 scale %d %d 8 [%d 0 0 -%d 0 %d]\n" % (side, side, side, side, side))
    f.write("currentfile /ASCIIHexDecode filter false 3 colorimage\n")
    f.write("\n".join(rows) + ">\ngrestore\n")
    f.write("/Helvetica findfont 36 scalefont setfont\n")
    for k, c in enumerate([(1, 0, 0), (0, 1, 0), (0, 0, 1), (0, 0, 0), (1, 1, 0)]):
        f.write("%g %g %g setrgbcolor %d 60 80 80 rectfill 60 %d moveto (Ostrel 4100 proof) show\n"
                % (c + (60 + 100 * k, 200 + 60 * k)))
    f.write("showpage\n")
PY

best() {  # the least of three runs' wall times, in seconds
  local least=
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    least=$(python3 -c "import sys; t=float(sys.argv[2])-float(sys.argv[1]); print(t if not sys.argv[3] or t<float(sys.argv[3]) else sys.argv[3])" "$start" "$end" "$least")
  done
  echo "$least"
}

gs_run() {
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiff32nc -r"$1" -sDeviceLinkProfile="$link" \
     -sOutputICCProfile=default_rgb.icc -sOutputFile="$tmp/gs.tif" -f "$tmp/page.ps"
}
proof_run() {
  WINDIR=$windir "$tool" proof "$tmp/page.ps" --link "$link" --resolution "$1" -o "$tmp/proof.png"
}

gs_time=$(best gs_run 150)
proof_time=$(best proof_run 150)
ratio=$(python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$proof_time" "$gs_time")
memory=$( { /usr/bin/time -f %M bash -c "$(declare -f proof_run); tool=$tool windir=$windir link=$link tmp=$tmp proof_run 300" >/dev/null; } 2>&1 | tail -1)
gs_memory=$( { /usr/bin/time -f %M bash -c "$(declare -f gs_run); link=$link tmp=$tmp gs_run 300"; } 2>&1 | tail -1)
colours=$(WINDIR=$windir "$tool" proof "$tmp/page.ps" --link "$link" --json | python3 -c "import json,sys; d=json.load(sys.stdin); print(d['width'], 'x', d['height'])")

printf 'page             A4, %s pixels at 150 dpi, through %s\n' "$colours" "$(basename "$link")"
printf 'Ghostscript      %.3f s (tiff32nc through the link)\n' "$gs_time"
printf 'proof            %.3f s (Ghostscript rendering RGB, the link, the PNG)\n' "$proof_time"
printf 'ratio            %sx (goal 1.5x)\n' "$ratio"
printf 'peak memory      %.1f MiB at 300 dpi, the tool or Ghostscript (goal 64 MiB); Ghostscript alone %.1f MiB\n' \
  "$(python3 -c "print($memory / 1024)")" "$(python3 -c "print($gs_memory / 1024)")"
if [[ $goals == yes ]]; then
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) <= 1.5 else 1)" "$ratio" || { echo "the proof takes more than 1.5x Ghostscript's time" >&2; exit 1; }
  ((memory <= 64 * 1024)) || { echo "the proof's peak memory passes 64 MiB" >&2; exit 1; }
fi
