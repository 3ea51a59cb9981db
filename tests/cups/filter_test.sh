#!/usr/bin/env bash
# The driver program and the filter of the build tree, without a cupsd: the
# PPD against its golden copy and cupstestppd, and jobs through cupsfilter
# (pstops and the filter, or the filter alone), each run in Ghostscript.
# usage: filter_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
source "$here/check_job.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP  # the EXIT trap cleans up then too

driver=$build/lib/cups/driver/ostrel41
uri=ostrel41:///Ostrel4100.ppd
windir=$tmp/windows
colour=$windir/SYSTEM32/SPOOL/DRIVERS/COLOR
cp -r "$build/sample/windows" "$windir"
rm -f "$colour"/*.VCD
# The VCDs the jobs must carry, made by the host tool; the filter makes its own
# in the job's colour directory, so the system's holds the links alone.
for link in PRESS.DLP RGB2OSTREL.ICC; do make_reference_vcd "$build/bin/ostrel41" "$windir" "$link" "$tmp/${link%.*}.VCD"; done
rm -f "$colour"/*.VCD

echo "== the driver program, in an empty environment"
[[ $(env -i "$driver" list) == "\"$uri\" en \"Rynalwick\" \"Rynalwick Ostrel 4100\" \"MFG:Rynalwick;MDL:Ostrel 4100;CMD:POSTSCRIPT;\"" ]] ||
  fail "ostrel41 list printed: $(env -i "$driver" list)"
env -i WINDIR="$windir" "$driver" cat "$uri" >"$tmp/ostrel.ppd"
! env -i "$driver" cat ostrel41:///Other.ppd 2>"$tmp/err" || fail "ostrel41 cat of an unknown URI succeeded"
grep -q "ERROR: ostrel41 offers no PPD ostrel41:///Other.ppd" "$tmp/err" || fail "unknown URI: $(cat "$tmp/err")"
! env -i WINDIR='/a"b' "$driver" cat "$uri" >/dev/null 2>&1 || fail "a WINDIR with a quote went into the PPD"

echo "== the PPD, line by line against its golden copy"
sed "s|^\*OstrelWindowsDirectory: \"$windir\"|*OstrelWindowsDirectory: \"WINDIR\"|" "$tmp/ostrel.ppd" |
  diff -u "$here/golden/Ostrel4100.ppd" - || fail "the PPD differs from tests/cups/golden/Ostrel4100.ppd"

echo "== cupstestppd, with the filter in its ServerBin"
mkdir -p "$tmp/serverbin/filter"
ln -s /usr/lib/cups/filter/* "$tmp/serverbin/filter/"
ln -sfn "$build/lib/cups/filter/ostrel41-setup" "$tmp/serverbin/filter/"  # ours over an installed one
CUPS_SERVERBIN=$tmp/serverbin cupstestppd -v "$tmp/ostrel.ppd" >"$tmp/testppd" || fail "cupstestppd: $(cat "$tmp/testppd")"
! grep -q FAIL "$tmp/testppd" || fail "cupstestppd: $(cat "$tmp/testppd")"

echo "== the longest Windows directory a PPD line holds, and one character more"
longest=/$(printf 'w%.0s' $(seq 227))  # "*OstrelWindowsDirectory: \"...\"": a line of 255 characters
env -i WINDIR="$longest" "$driver" cat "$uri" >"$tmp/longest.ppd" 2>/dev/null || fail "a WINDIR of 228 characters was refused"
CUPS_SERVERBIN=$tmp/serverbin cupstestppd "$tmp/longest.ppd" >"$tmp/testppd" || fail "cupstestppd: $(cat "$tmp/testppd")"
! env -i WINDIR="${longest}w" "$driver" cat "$uri" >"$tmp/long.ppd" 2>"$tmp/err" || fail "a PPD line of 256 characters was made"
grep -q "^ERROR: .*OstrelWindowsDirectory line would be 256 characters long, more than the 255 a PPD line may have" \
  "$tmp/err" || fail "a WINDIR of 229 characters: $(cat "$tmp/err")"

printf 'ServerBin %s\nDataDir /usr/share/cups\n' "$tmp/serverbin" >"$tmp/cups-files.conf"
# cupsfilter JOB NAME [cupsfilter options]: the job through the PPD's filters into NAME.ps, its log in NAME.log.
run() {
  local job=$1 name=$2
  shift 2
  cupsfilter -c "$tmp/cups-files.conf" -p "$tmp/ostrel.ppd" -e -m printer/ostrel "$@" "$job" \
    >"$tmp/$name.ps" 2>"$tmp/$name.log" || fail "cupsfilter $name: $(grep -v '^DEBUG' "$tmp/$name.log")"
  expect_ghostscript_runs "$tmp/$name.ps"
}

echo "== every option off its default, and a device link named by its file name"
run "$here/job.ps" chosen -o MediaClass=CoatedPaper -o OutputMode=Photo -o RyColor=VividColor -o DeviceLink=press.dlp
expect_features "$tmp/chosen.ps" "$tmp/ostrel.ppd" MediaClass=CoatedPaper OutputMode=Photo RyColor=VividColor
expect_vcd "$tmp/chosen.ps" PRESS "$tmp/PRESS.VCD"
# pstops and the filter together keep the PPD's *OrderDependency, the page size first.
order=$(setup_section "$tmp/chosen.ps" | sed -n 's/^%%BeginFeature: \*\([^ ]*\) .*/\1/p' | tr '\n' ' ')
[[ $order == "PageSize MediaClass OutputMode RyColor DeviceLink " ]] || fail "chosen: the features run in the order $order"
! grep -q -e WARNING -e ERROR "$tmp/chosen.log" || fail "chosen: $(grep -e WARNING -e ERROR "$tmp/chosen.log")"

echo "== finished PostScript from a client (no pstops), without a setup section: the VCD alone is added"
grep -v -e '^%%BeginSetup' -e '^%%EndSetup' "$here/job.ps" >"$tmp/nosetup.ps"
run "$tmp/nosetup.ps" alone -i application/vnd.cups-postscript -o MediaClass=Label -o RyColor=Monochrome \
  -o DeviceLink=RGB2OSTREL
expect_vcd "$tmp/alone.ps" RGB2OSTREL "$tmp/RGB2OSTREL.VCD"
[[ $(grep -a -c '^%%BeginFeature:' "$tmp/alone.ps") == 1 ]] || fail "alone: the filter wrote option code of its own"

echo "== defaults only: no VCD"
run "$here/job.ps" defaults
expect_no_vcd "$tmp/defaults.ps"

echo "== a DeviceLink value that is none of the PPD's choices keeps the default, and the log says so"
run "$here/job.ps" invalid -o DeviceLink=NOSUCH
expect_no_vcd "$tmp/invalid.ps"
grep -q "WARNING: DeviceLink=NOSUCH is not a choice of DeviceLink; printing with None" "$tmp/invalid.log" ||
  fail "invalid: $(grep WARNING "$tmp/invalid.log")"
# A value cannot start a line of the log, which cupsd would act on.
PPD=$tmp/ostrel.ppd "$build/lib/cups/filter/ostrel41-setup" 1 user title 1 "DeviceLink='x
PPD: *DefaultDeviceLink: PRESS'" "$here/job.ps" >"$tmp/injected.ps" 2>"$tmp/injected.log" || fail "injected: $(cat "$tmp/injected.log")"
! grep -q "^PPD: \*DefaultDeviceLink" "$tmp/injected.log" || fail "a job's option value started a PPD: line"
grep -q "WARNING: DeviceLink=x?PPD: \*DefaultDeviceLink: PRESS is not a choice" "$tmp/injected.log" ||
  fail "injected: $(grep WARNING "$tmp/injected.log")"

echo "== a link gone from the colour directory since the PPD was made"
mv "$colour/PRESS.DLP" "$tmp/PRESS.DLP"
run "$here/job.ps" gone -o DeviceLink=PRESS -o RyColor=Toyo
mv "$tmp/PRESS.DLP" "$colour/PRESS.DLP"
expect_no_vcd "$tmp/gone.ps"
expect_features "$tmp/gone.ps" "$tmp/ostrel.ppd" RyColor=Toyo
grep -q "WARNING: Printing without the device link PRESS: no device link of that name in the colour directory" \
  "$tmp/gone.log" || fail "gone: $(grep WARNING "$tmp/gone.log")"

# The filter with TMPDIR=$tmp/jobtmp: OUT.ps, OUT.log; its exit status in $status.
filter_job() {
  local out=$1 options=$2
  shift 2
  mkdir -p "$tmp/jobtmp"
  status=0
  TMPDIR=$tmp/jobtmp PPD=${job_ppd:-$tmp/ostrel.ppd} "$@" "$build/lib/cups/filter/ostrel41-setup" 1 user title 1 "$options" \
    "$here/job.ps" >"$tmp/$out.ps" 2>"$tmp/$out.log" || status=$?
}
expect_no_temporary_files() {
  local left
  left=$(find "$tmp/jobtmp" -mindepth 1 -print)
  [[ -z $left ]] || fail "$1: temporary files left: $left"
}
# The number of pages Ghostscript prints of a job.
pages_of() { gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=bbox "$1" 2>&1 | grep -c '^%%BoundingBox' || true; }

echo "== a system colour directory the filter cannot write to: the link is staged and translated for the job"
chmod -R a-w "$colour"
chmod a+rx "$tmp"
if ((EUID == 0)); then
  mkdir -p "$tmp/jobtmp" && chown nobody "$tmp/jobtmp"
  filter_job readonly DeviceLink=PRESS setpriv --reuid=nobody --regid=nogroup --clear-groups
else
  filter_job readonly DeviceLink=PRESS
fi
chmod -R u+w "$colour"
((status == 0)) || fail "readonly: exit status $status: $(cat "$tmp/readonly.log")"
expect_vcd "$tmp/readonly.ps" PRESS "$tmp/PRESS.VCD"
! grep -q -e '^WARNING' -e '^ERROR' "$tmp/readonly.log" || fail "readonly: $(grep -e WARNING -e ERROR "$tmp/readonly.log")"
[[ -z $(find "$colour" -name '*.VCD' -o -name '~*') ]] || fail "readonly: files made in the colour directory"
expect_no_temporary_files readonly

echo "== a translation that fails part-way (a file-size limit): no VCD and no part of one, the reason in words"
# The limit holds for the filter alone, not for the job's output.
(ulimit -f 400 && TMPDIR=$tmp/jobtmp PPD=$tmp/ostrel.ppd "$build/lib/cups/filter/ostrel41-setup" 1 user title 1 \
  DeviceLink=PRESS "$here/job.ps" 2>"$tmp/limit.log") >"$tmp/limit.ps" || fail "limit: $(cat "$tmp/limit.log")"
expect_no_vcd "$tmp/limit.ps"
grep -q "^WARNING: Printing without the device link PRESS: .*file too large" "$tmp/limit.log" ||
  fail "limit: $(grep -e WARNING -e ERROR "$tmp/limit.log")"
[[ $(pages_of "$tmp/limit.ps") == 1 ]] || fail "limit: Ghostscript prints $(pages_of "$tmp/limit.ps") pages"
expect_no_temporary_files limit

echo "== a full file system, the colour directory's and TMPDIR's: the warning still gives the reason"
if ((EUID == 0)) && mkdir -p "$tmp/full" && mount -t tmpfs -o size=4M tmpfs "$tmp/full" 2>/dev/null; then
  # The link is staged by a hard link, and the library's trace file finds no room, as the VCD does not.
  mkdir -p "$tmp/full/windows/SYSTEM32/SPOOL/DRIVERS/COLOR" "$tmp/full/tmp"
  cp "$colour/PRESS.DLP" "$tmp/full/windows/SYSTEM32/SPOOL/DRIVERS/COLOR/"
  env -i WINDIR="$tmp/full/windows" "$driver" cat "$uri" >"$tmp/full.ppd"
  dd if=/dev/zero of="$tmp/full/filler" bs=4096 2>/dev/null || true
  TMPDIR=$tmp/full/tmp PPD=$tmp/full.ppd "$build/lib/cups/filter/ostrel41-setup" 1 user title 1 DeviceLink=PRESS "$here/job.ps" >"$tmp/full.ps" \
    2>"$tmp/full.log" || { umount "$tmp/full"; fail "full: $(cat "$tmp/full.log")"; }
  left=$(find "$tmp/full/tmp" -mindepth 1 -print)
  umount "$tmp/full"
  [[ -z $left ]] || fail "full: temporary files left: $left"
  expect_no_vcd "$tmp/full.ps"
  grep -q "^WARNING: Printing without the device link PRESS: PRESS.DLP could not be translated: .*No space left on device" \
    "$tmp/full.log" || fail "full: $(grep -e WARNING -e ERROR "$tmp/full.log")"
else
  echo "   skipped: mounting a small tmpfs needs root"
fi

echo "== an output that takes nothing (/dev/full): the job fails with the reason"
if TMPDIR=$tmp/jobtmp PPD=$tmp/ostrel.ppd "$build/lib/cups/filter/ostrel41-setup" 1 user title 1 DeviceLink=PRESS \
  "$here/job.ps" >/dev/full 2>"$tmp/devfull.log"; then
  fail "devfull: the filter succeeded writing to a full device"
fi
grep -q "^ERROR: The VCD of the device link PRESS could not be written into the job: No space left on device" \
  "$tmp/devfull.log" || fail "devfull: $(grep -e WARNING -e ERROR "$tmp/devfull.log")"
expect_no_temporary_files devfull

echo "== a link cut short since the PPD was made: left out, with the library's reason"
cp "$colour/PRESS.DLP" "$tmp/PRESS.DLP"
head -c 150000 "$tmp/PRESS.DLP" >"$colour/PRESS.DLP"
filter_job cut DeviceLink=PRESS
cp "$tmp/PRESS.DLP" "$colour/PRESS.DLP"
((status == 0)) || fail "cut: exit status $status: $(cat "$tmp/cut.log")"
expect_no_vcd "$tmp/cut.ps"
grep -q "^WARNING: Printing without the device link PRESS: .*: [a-z]" "$tmp/cut.log" ||
  fail "cut: $(grep -e WARNING -e ERROR "$tmp/cut.log")"
expect_no_temporary_files cut

echo "== the library's reasons in the log: in words, with Linux paths"
! grep -h '^[A-Z]*: .*\\' "$tmp/limit.log" "$tmp/chosen.log" || fail "a log line carries a Windows path"
! grep -h -i 'error [0-9]' "$tmp/limit.log" "$tmp/chosen.log" || fail "a log line carries an error number"

echo "== links the PPD cannot offer: each named in a warning with the reason, and the PPD passes cupstestppd"
oddwin=$tmp/oddnames
mkdir -p "$oddwin/SYSTEM32/SPOOL/DRIVERS/COLOR"
long=$(printf 'L%.0s' $(seq 116)).icc  # a name of 120 characters
for name in "a b.icc" $'\xc3\xa9.icc' "a,b.icc" "$long" "A.B.icc" "a.b.icc" "GOOD.icc"; do
  cp "$colour/PRESS.DLP" "$oddwin/SYSTEM32/SPOOL/DRIVERS/COLOR/$name"
done
env -i WINDIR="$oddwin" "$driver" cat "$uri" >"$tmp/oddnames.ppd" 2>"$tmp/oddnames.err"
CUPS_SERVERBIN=$tmp/serverbin cupstestppd "$tmp/oddnames.ppd" >"$tmp/testppd" || fail "cupstestppd: $(cat "$tmp/testppd")"
[[ $(sed -n 's/^\*DeviceLink \([^/]*\)\/.*/\1/p' "$tmp/oddnames.ppd" | tr '\n' ' ') == "None GOOD " ]] ||
  fail "oddnames: the PPD offers $(grep '^\*DeviceLink ' "$tmp/oddnames.ppd")"
for name in "a b.icc" "??.icc" "a,b.icc" "$long"; do
  grep -q -F "WARNING: the device link $name is not offered: its file name cannot be a PPD choice" "$tmp/oddnames.err" ||
    fail "oddnames: no warning for $name: $(cat "$tmp/oddnames.err")"
done
for name in A.B.icc a.b.icc; do
  grep -q -F "WARNING: the device link $name is not offered: its choice $name differs only in letter case" \
    "$tmp/oddnames.err" || fail "oddnames: no warning for $name: $(cat "$tmp/oddnames.err")"
done

echo "== the filter's early failures: exit 1 with the reason, and nothing leaked"
filter=$build/lib/cups/filter/ostrel41-setup
# name|environment|print file|what the log must say
early_failures=(
  "no_ppd||$here/job.ps|ERROR: The filter needs the queue's PPD"
  "unreadable_ppd|PPD=$tmp/no-such.ppd|$here/job.ps|ERROR: The filter needs the queue's PPD"
  "no_print_file|PPD=$tmp/ostrel.ppd|$tmp/no-such.ps|ERROR: Unable to open the print file: No such file"
)
for case in "${early_failures[@]}"; do
  IFS='|' read -r name environment file expected <<<"$case"
  status=0
  env -u PPD $environment "$filter" 1 user title 1 "RyColor=Toyo DeviceLink=PRESS" "$file" \
    >"$tmp/$name.ps" 2>"$tmp/$name.log" || status=$?
  ((status == 1)) || fail "$name: exit status $status: $(cat "$tmp/$name.log")"
  grep -qF "$expected" "$tmp/$name.log" || fail "$name: $(cat "$tmp/$name.log")"
  # A sanitizer build's filter reports a leak on standard error (and exits 1 too).
  ! grep -q "Sanitizer" "$tmp/$name.log" || fail "$name: $(cat "$tmp/$name.log")"
done

echo "== a VCD of several MB streams through in fixed memory"
gs_dir=$(dirname /usr/share/ghostscript/*/iccprofiles/default_cmyk.icc)
linkicc -r 2.3 -n 33 -o "$colour/BIG.ICC" "$gs_dir/ps_cmyk.icc" "$gs_dir/default_cmyk.icc" >/dev/null 2>&1 ||
  fail "linkicc could not make a large device link"
# linkicc's own version, 4.3: an 'mAB ' table that the library cannot translate;
# it is offered, and prints, through a lut16 copy, and its label says so.
linkicc -n 9 -o "$colour/V4LINK.ICC" "$gs_dir/ps_cmyk.icc" "$gs_dir/default_cmyk.icc" >/dev/null 2>&1 ||
  fail "linkicc could not make a version 4 device link"
env -i WINDIR="$windir" "$driver" cat "$uri" >"$tmp/big.ppd" 2>"$tmp/err"
grep -q '^\*DeviceLink BIG/' "$tmp/big.ppd" || fail "the large link is not offered"
grep -q '^\*DeviceLink V4LINK/[^:]* (version 4<3A> translated through a lut16 copy sampled at 9 points): ""$' \
  "$tmp/big.ppd" || fail "the version 4 link's choice: $(grep -F 'V4LINK' "$tmp/big.ppd"; cat "$tmp/err")"
! grep -q V4LINK "$tmp/err" || fail "V4LINK: $(cat "$tmp/err")"
CUPS_SERVERBIN=$tmp/serverbin cupstestppd "$tmp/big.ppd" >"$tmp/testppd" || fail "cupstestppd: $(cat "$tmp/testppd")"
peak() {  # the filter's peak resident memory in KB when it prints a link
  local link=$1
  PPD=$tmp/big.ppd /usr/bin/time -f %M -o "$tmp/$link.rss" "$build/lib/cups/filter/ostrel41-setup" 1 user title 1 \
    "DeviceLink=$link" "$here/job.ps" >"$tmp/$link.ps" 2>"$tmp/$link.log" || fail "$link: $(cat "$tmp/$link.log")"
  tail -1 "$tmp/$link.rss"
}
make_reference_vcd "$build/bin/ostrel41" "$windir" BIG.ICC "$tmp/BIG.VCD"
# The tool translates the same lut16 copy that the filter stages for the job.
make_reference_vcd "$build/bin/ostrel41" "$windir" V4LINK.ICC "$tmp/V4LINK.VCD"
rm -f "$colour"/*.VCD
small=$(peak PRESS) large=$(peak BIG)
expect_vcd "$tmp/BIG.ps" BIG "$tmp/BIG.VCD"
big_vcd=$(stat -c %s "$tmp/BIG.VCD")
echo "   peak memory: $small KB with a VCD of $(stat -c %s "$tmp/PRESS.VCD") bytes, $large KB with $big_vcd bytes"
((big_vcd > 4000000)) || fail "the large VCD has only $big_vcd bytes"
((large - small < 1024)) || fail "the filter's memory grew by $((large - small)) KB with the VCD"

echo "== a version 4 link prints the whole VCD of its lut16 copy, and leaves no temporary file"
job_ppd=$tmp/big.ppd filter_job v4 DeviceLink=V4LINK
((status == 0)) || fail "v4: exit status $status: $(cat "$tmp/v4.log")"
expect_vcd "$tmp/v4.ps" V4LINK "$tmp/V4LINK.VCD"
expect_ghostscript_runs "$tmp/v4.ps"
! grep -q -e '^WARNING' -e '^ERROR' "$tmp/v4.log" || fail "v4: $(grep -e WARNING -e ERROR "$tmp/v4.log")"
grep -q "^DEBUG: The device link V4LINK: version 4: translated through a lut16 copy sampled at 9 points" "$tmp/v4.log" ||
  fail "v4: the log does not say the link went through its copy"
[[ -z $(find "$colour" -name '*.VCD' -o -name '~*') ]] || fail "v4: files made in the colour directory"
expect_no_temporary_files v4

echo "== a version 4 link that Little CMS cannot read either: left out of the PPD, and out of a job, with the reason"
cp "$colour/V4LINK.ICC" "$tmp/V4LINK.ICC"
at=$(grep -obUa 'mAB ' "$colour/V4LINK.ICC" | head -1 | cut -d: -f1)
[[ -n $at ]] || fail "no 'mAB ' table in the version 4 link"
printf '\0\0\0\0' | dd of="$colour/V4LINK.ICC" bs=1 seek=$((at + 8)) conv=notrunc 2>/dev/null  # no channels
env -i WINDIR="$windir" "$driver" cat "$uri" >"$tmp/v4bad.ppd" 2>"$tmp/err"
! grep -q '^\*DeviceLink V4LINK/' "$tmp/v4bad.ppd" || fail "an unreadable version 4 link is offered"
grep -q "^WARNING: the device link V4LINK.ICC is not offered: .*, and Little CMS cannot read" "$tmp/err" ||
  fail "v4bad: $(cat "$tmp/err")"
job_ppd=$tmp/big.ppd filter_job v4bad DeviceLink=V4LINK  # the PPD made while the link was whole
cp "$tmp/V4LINK.ICC" "$colour/V4LINK.ICC"
((status == 0)) || fail "v4bad: exit status $status: $(cat "$tmp/v4bad.log")"
expect_no_vcd "$tmp/v4bad.ps"
[[ $(pages_of "$tmp/v4bad.ps") == 1 ]] || fail "v4bad: Ghostscript prints $(pages_of "$tmp/v4bad.ps") pages"
grep -q "^WARNING: Printing without the device link V4LINK: it cannot be staged for the job: .*Little CMS cannot read" \
  "$tmp/v4bad.log" || fail "v4bad: $(grep -e WARNING -e ERROR "$tmp/v4bad.log")"
expect_no_temporary_files v4bad

echo "== another host replacing and deleting VCDs in the system colour directory does not reach the job's"
(
  trap 'exit 0' TERM
  while :; do
    echo '<0123' >"$colour/BIG.VCD.new" && mv -f "$colour/BIG.VCD.new" "$colour/BIG.VCD"
    rm -f "$colour/BIG.VCD"
  done
) &
vandal=$!
job_ppd=$tmp/big.ppd filter_job vandal DeviceLink=BIG
kill "$vandal"
wait "$vandal" || true
rm -f "$colour/BIG.VCD" "$colour/BIG.VCD.new"
((status == 0)) || fail "vandal: exit status $status: $(cat "$tmp/vandal.log")"
expect_vcd "$tmp/vandal.ps" BIG "$tmp/BIG.VCD"
expect_no_temporary_files vandal

echo "== cancelled (SIGTERM) during a large translation and while waiting for the job: nothing left in TMPDIR"
for when in translating waiting; do
  rm -rf "$tmp/jobtmp" && mkdir "$tmp/jobtmp"
  if [[ $when == translating ]]; then
    # The filter at the lowest priority, so that the poll sees the moment;
    # a run that ends before it was seen is tried again.
    for attempt in 1 2 3 4 5; do
      rm -rf "$tmp/jobtmp" && mkdir "$tmp/jobtmp"
      TMPDIR=$tmp/jobtmp PPD=$tmp/big.ppd nice -n 19 "$filter" 1 user title 1 DeviceLink=BIG "$here/job.ps" \
        >"$tmp/$when.ps" 2>"$tmp/$when.log" &
      pid=$!
      # Until the library writes the VCD's temporary file in the job's colour
      # directory; the signal must reach the filter while it still runs.
      while kill -0 "$pid" 2>/dev/null; do
        compgen -G "$tmp/jobtmp/*/SYSTEM32/SPOOL/DRIVERS/COLOR/~VCD*.TMP" >/dev/null && break
      done
      [[ -n $(find "$tmp/jobtmp" -mindepth 1 -print) ]] && kill -TERM "$pid" 2>/dev/null && break
      wait "$pid" || true
    done
  else
    # A job that never comes: the filter waits for it with its VCD ready.
    mkfifo "$tmp/never"
    TMPDIR=$tmp/jobtmp PPD=$tmp/big.ppd "$filter" 1 user title 1 DeviceLink=PRESS <"$tmp/never" \
      >"$tmp/$when.ps" 2>"$tmp/$when.log" &
    pid=$!
    exec 9>"$tmp/never"  # the writer end, held open so that the filter waits
    for _ in $(seq 200); do
      grep -q "^DEBUG: CLRINFO41:" "$tmp/$when.log" && ! compgen -G "$tmp/jobtmp/*/*/*/*/*/~VCD*" >/dev/null &&
        compgen -G "$tmp/jobtmp/*/*/*/*/*/*.VCD" >/dev/null && break
      sleep 0.05
    done
  fi
  if [[ $when == waiting ]]; then
    [[ -n $(find "$tmp/jobtmp" -mindepth 1 -print) ]] || fail "$when: the filter had made no temporary file yet: $(cat "$tmp/$when.log")"
    kill -TERM "$pid"
  fi
  status=0
  wait "$pid" || status=$?
  [[ $when != waiting ]] || exec 9>&-
  ((status == 143)) || fail "$when: exit status $status after SIGTERM: $(cat "$tmp/$when.log")"
  expect_no_temporary_files "$when"
done

echo "PASS"
