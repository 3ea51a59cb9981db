#!/usr/bin/env bash
# Jobs that are odd but valid PostScript, each as cupsd prints them: through
# pstops and the filter (cupsfilter with the driver's PPD), and through pstops
# alone (the same PPD without the filter). The filter adds the VCD and nothing
# else: its output, less the VCD in the DeviceLink feature and the stack
# guards around it, is pstops's output byte for byte; Ghostscript prints as
# many pages of it, with the VCD installed wherever pstops's option code is,
# and fails only where it fails on pstops's output too.
# And each job as it reaches the filter without pstops (a CUPS job that skips
# it; the printer application's PostScript documents take the same routine):
# a ^D or PJL before the PostScript stays first, the filter adds its guarded
# feature and nothing else, and Ghostscript prints as many pages as of the job
# itself, with the VCD installed before the first.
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
grep -v '^\*cupsFilter2:' "$tmp/ostrel.ppd" >"$tmp/plain.ppd"
mkdir -p "$tmp/serverbin/filter"
ln -s /usr/lib/cups/filter/* "$tmp/serverbin/filter/"
ln -sfn "$build/lib/cups/filter/ostrel41-setup" "$tmp/serverbin/filter/"
printf 'ServerBin %s\nDataDir /usr/share/cups\n' "$tmp/serverbin" >"$tmp/cups-files.conf"

# The job without what the filter adds: the DeviceLink feature's code and the
# stack guards' lines.
without_vcd() {
  awk '/^%%BeginFeature: \*DeviceLink / { print "%%BeginFeature: *DeviceLink"; skip = 1; next }
       /^%%EndFeature/ { skip = 0 }
       /^(count countdictstack 2 array astore|userdict\/Ostrel41StackDepths|count 1 sub exch sub\{pop\}repeat)/ { next }
       !skip' "$1"
}
pages_of() { grep -c '^%%BoundingBox' "$1" || true; }
declare -A queue_status

for job in "$here"/jobs/*.ps; do
  name=$(basename "$job" .ps)
  echo "== $name"
  for queue in ostrel plain; do
    cupsfilter -c "$tmp/cups-files.conf" -p "$tmp/$queue.ppd" -e -m printer/ostrel -o DeviceLink=PRESS -o MediaClass=Label -o RyColor=VividColor \
      "$job" >"$tmp/$name.$queue.ps" 2>"$tmp/$name.$queue.log" ||
      fail "$name: cupsfilter ($queue): $(grep -v '^DEBUG' "$tmp/$name.$queue.log")"
    trace_job "$tmp/$name.$queue.ps" "$tmp/$name.$queue"
    queue_status[$queue]=$gs_status
  done
  # (pstops itself breaks some: it takes a %%Page: line inside counted data for a page.)
  [[ ${queue_status[ostrel]} == "${queue_status[plain]}" ]] ||
    fail "$name: Ghostscript ends with status ${queue_status[ostrel]}, on pstops's output alone ${queue_status[plain]}"
  ! grep -q -e '^WARNING' -e '^ERROR' "$tmp/$name.ostrel.log" || fail "$name: $(grep -e '^WARNING' -e '^ERROR' "$tmp/$name.ostrel.log")"
  grep -a -q 'rynvcd' "$tmp/$name.ostrel.ps" || fail "$name: no VCD in the job"
  diff <(without_vcd "$tmp/$name.ostrel.ps") <(without_vcd "$tmp/$name.plain.ps") >"$tmp/$name.diff" ||
    fail "$name: the filter changed more than the DeviceLink feature: $(head -20 "$tmp/$name.diff")"
  pages=$(pages_of "$tmp/$name.plain.bbox")
  [[ $(pages_of "$tmp/$name.ostrel.bbox") == "$pages" ]] ||
    fail "$name: Ghostscript printed $(pages_of "$tmp/$name.ostrel.bbox") pages, pstops alone $pages"
  # Where pstops's own option code (Label's media class) is in force before
  # the first page, so is the VCD. (pstops puts an EPS file's drawing before
  # its setup section.)
  if sed '/^showpage/q' "$tmp/$name.plain.trace" | grep -q '/MediaClass null'; then
    expect_vcd_before_drawing "$tmp/$name.ostrel.trace"
  fi

  # Without pstops: the filter on the job itself.
  mkdir -p "$tmp/jobtmp"
  TMPDIR=$tmp/jobtmp PPD=$tmp/ostrel.ppd "$build/lib/cups/filter/ostrel41-setup" 1 user title 1 DeviceLink=PRESS "$job" \
    >"$tmp/$name.direct.ps" 2>"$tmp/$name.direct.log" || fail "$name: the filter alone: $(cat "$tmp/$name.direct.log")"
  grep -a -q 'rynvcd' "$tmp/$name.direct.ps" || fail "$name: no VCD in the job without pstops"
  expect_job_control_first "$job" "$tmp/$name.direct.ps"
  diff <(without_added_features "$tmp/$name.direct.ps") <(without_added_features "$job") >"$tmp/$name.direct.diff" ||
    fail "$name: without pstops, the filter changed more than its feature: $(head -20 "$tmp/$name.direct.diff")"
  trace_job "$job" "$tmp/$name.job"
  job_status=$gs_status
  trace_job "$tmp/$name.direct.ps" "$tmp/$name.direct"
  [[ $gs_status == "$job_status" ]] ||
    fail "$name: without pstops, Ghostscript ends with status $gs_status, on the job itself $job_status"
  [[ $(pages_of "$tmp/$name.direct.bbox") == "$(pages_of "$tmp/$name.job.bbox")" ]] ||
    fail "$name: without pstops, Ghostscript printed $(pages_of "$tmp/$name.direct.bbox") pages, of the job itself $(pages_of "$tmp/$name.job.bbox")"
  expect_vcd_before_drawing "$tmp/$name.direct.trace"
done

echo "PASS"
