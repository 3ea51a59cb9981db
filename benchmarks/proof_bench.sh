#!/usr/bin/env bash
# The proof of an A4 page against Ghostscript rendering the same page through
# the same device link: the page (a 256 x 256 RGB image of 65,536 colours over
# the whole page, photo-like for the proof's table of colours, with text and
# patches over it) proofed at 150 dpi with the sample's RGB link into a PNG,
# and Ghostscript's own rendering of it through the link (-sDeviceLinkProfile,
# tiff32nc). Best of five runs each, the two taking turns, by the wall clock
# and by processor time (user and system, the proof's Ghostscript included),
# which a machine shared with other work disturbs less. Then the proof's peak
# resident memory at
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

# One run under /usr/bin/time: its wall and processor seconds, "WALL CPU".
timed() {
  { /usr/bin/time -f '%e %U %S' bash -c "$(declare -f gs_run proof_run); tool=$tool windir=$windir link=$link tmp=$tmp $* >/dev/null 2>&1"; } 2>&1 |
    tail -1 | awk '{printf "%s %.3f\n", $1, $2 + $3}'
}

gs_run() {
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiff32nc -r"$1" -sDeviceLinkProfile="$link" \
     -sOutputICCProfile=default_rgb.icc -sOutputFile="$tmp/gs.tif" -f "$tmp/page.ps"
}
proof_run() {
  WINDIR=$windir "$tool" proof "$tmp/page.ps" --link "$link" --resolution "$1" -o "$tmp/proof.png"
}

runs=()
for _ in 1 2 3 4 5; do
  runs+=("gs $(timed gs_run 150)" "proof $(timed proof_run 150)")
done
read -r gs_time gs_cpu proof_time proof_cpu ratio cpu_ratio < <(printf '%s\n' "${runs[@]}" | python3 -c "
import sys
best = {}
for line in sys.stdin:
    who, wall, cpu = line.split()
    w, c = best.get(who, (1e9, 1e9))
    best[who] = (min(w, float(wall)), min(c, float(cpu)))
g, p = best['gs'], best['proof']
print(g[0], g[1], p[0], p[1], '%.2f' % (p[0] / g[0]), '%.2f' % (p[1] / g[1]))")
memory=$( { /usr/bin/time -f %M bash -c "$(declare -f proof_run); tool=$tool windir=$windir link=$link tmp=$tmp proof_run 300" >/dev/null; } 2>&1 | tail -1)
gs_memory=$( { /usr/bin/time -f %M bash -c "$(declare -f gs_run); link=$link tmp=$tmp gs_run 300"; } 2>&1 | tail -1)
colours=$(WINDIR=$windir "$tool" proof "$tmp/page.ps" --link "$link" --json | python3 -c "import json,sys; d=json.load(sys.stdin); print(d['width'], 'x', d['height'])")

printf 'page             A4, %s pixels at 150 dpi, through %s\n' "$colours" "$(basename "$link")"
printf 'Ghostscript      %.2f s, %.2f s of processor (tiff32nc through the link)\n' "$gs_time" "$gs_cpu"
printf 'proof            %.2f s, %.2f s of processor (Ghostscript rendering RGB, the link, the PNG)\n' "$proof_time" "$proof_cpu"
printf 'ratio            %sx by the clock (goal 1.5x), %sx by processor time\n' "$ratio" "$cpu_ratio"
printf 'peak memory      %.1f MiB at 300 dpi, the tool or Ghostscript (goal 64 MiB); Ghostscript alone %.1f MiB\n' \
  "$(python3 -c "print($memory / 1024)")" "$(python3 -c "print($gs_memory / 1024)")"
if [[ $goals == yes ]]; then
  python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) <= 1.5 else 1)" "$ratio" || { echo "the proof takes more than 1.5x Ghostscript's time" >&2; exit 1; }
  ((memory <= 64 * 1024)) || { echo "the proof's peak memory passes 64 MiB" >&2; exit 1; }
fi
