#!/usr/bin/env bash
# Jobs that are odd but valid PostScript, each through the filter and then
# Ghostscript: every page printed, and the chosen options set before the
# first of them (or at all, in a job without pages).
# usage: odd_jobs_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
source "$here/check_job.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

windir=$tmp/windows
cp -r "$build/sample/windows" "$windir"
rm -f "$windir"/SYSTEM32/SPOOL/DRIVERS/COLOR/*.VCD
env -i WINDIR="$windir" "$build/lib/cups/driver/ostrel41" cat ostrel41:///Ostrel4100.ppd >"$tmp/ostrel.ppd"
options="MediaClass=Label RyColor=VividColor DeviceLink=PRESS"

# The job's name, and how many pages Ghostscript must print of it.
cases=(
  "ctrl_d 2"           # ^D before the header and after the job
  "pjl 2"              # PJL behind the universal exit language, before and after
  "data_bytes 2"       # %%BeginData in bytes in the prolog, DSC-like lines inside
  "binary 2"           # %%BeginBinary, the same
  "data_lines 2"       # %%BeginData in lines in the setup, a line "%%EndSetup" inside
  "unended_feature 2"  # the job's own MediaClass feature without %%EndFeature
  "eps 1"              # no setup section and no %%Page:
  "no_line_end 0"      # the job's last line has no line end
)
for entry in "${cases[@]}"; do
  read -r name pages <<<"$entry"
  job=$here/jobs/$name.ps out=$tmp/$name.ps
  echo "== $name"
  PPD=$tmp/ostrel.ppd "$build/lib/cups/filter/ostrel41-setup" 1 user title 1 "$options" "$job" \
    >"$out" 2>"$tmp/$name.log" || fail "$name: the filter failed: $(grep -v '^DEBUG' "$tmp/$name.log")"
  ! grep -q -e '^WARNING' -e '^ERROR' "$tmp/$name.log" || fail "$name: $(grep -e '^WARNING' -e '^ERROR' "$tmp/$name.log")"

  # Whatever stands before the PostScript header stays first, as it was.
  header=$(grep -a -b -o -m1 '%!PS-Adobe-3.0' "$job" | cut -d: -f1)
  cmp -s -n $((header + 15)) "$job" "$out" || fail "$name: the job's start is not kept first"

  gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=bbox "$here/../ghostscript/trace_page_device.ps" "$out" \
    >"$tmp/$name.trace" 2>"$tmp/$name.bbox" || fail "$name: Ghostscript stopped: $(cat "$tmp/$name.trace")"
  printed=$(grep -c '^%%BoundingBox' "$tmp/$name.bbox" || true)
  [[ $printed == "$pages" ]] || fail "$name: Ghostscript printed $printed pages, not $pages"
  # The settings in force at the first page: Label's media class last set, and the colour transform.
  before=$(sed '/^showpage/q' "$tmp/$name.trace")
  [[ $(grep -o '/MediaClass [^ ]*' <<<"$before" | tail -1) == "/MediaClass null" ]] ||
    fail "$name: Label's media class is not in force at the first page: $before"
  grep -q '/DeviceRenderingInfo' <<<"$before" || fail "$name: no colour transform before the first page: $before"
done

echo "PASS"
