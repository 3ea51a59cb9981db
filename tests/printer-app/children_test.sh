#!/usr/bin/env bash
# The printer application's children and the server's end: a PDF job whose
# Ghostscript (a stand-in on PATH that waits) starts with no descriptor of
# the server's beyond standard input, output and error; a server killed with
# SIGKILL while it converts leaves no child running; and the next server
# removes the job folder the killed one left, and nothing else.
# usage: children_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
source "$here/../cups/check_job.sh"
tmp=$(mktemp -d)
source "$here/app_env.sh"
child=
trap 'stop_app; [[ -n $child ]] && kill -9 "$child" 2>/dev/null; [[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

copy_sample_windows
# Ghostscript's stand-in becomes a process that waits: what it holds open is
# what it inherited.
mkdir -p "$tmp/bin"
printf '#!/bin/sh\nexec sleep 120\n' >"$tmp/bin/gs"
chmod +x "$tmp/bin/gs"
printf '%%PDF-1.4\n%%%%EOF\n' >"$tmp/doc.pdf"

PATH=$tmp/bin:$PATH start_app "$windir"
# A second printer, so that the server holds more than one job's files.
TMPDIR=$tmp/run "$app" add -d other -m ostrel4100 -v "file://$out" >"$tmp/add2.out" 2>&1 ||
  fail "adding a second printer failed: $(cat "$tmp/add2.out")"

echo "== Ghostscript starts with standard input, output and error alone"
id=$(submit slow "$tmp/doc.pdf" application/pdf)
for i in $(seq 100); do
  child=$(pgrep -P "$app_pid" -x sleep || true)
  [[ -n $child ]] && break
  sleep 0.1
done
[[ -n $child ]] || fail "Ghostscript's stand-in was not seen converting the PDF"
fds=$(cd "/proc/$child/fd" && ls | sort -n | tr '\n' ' ')
listing=$(ls -l "/proc/$child/fd")
[[ $fds == "0 1 2 " ]] || fail "the child holds descriptors $fds:
$listing"
echo "   descriptors: $fds"

echo "== a server killed while Ghostscript converts leaves no child"
folder=$(find "$spool" -maxdepth 1 -name "ostrel41-job$id-*" -type d)
[[ -n $folder ]] || fail "the job's folder is not in the spool"
kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
for i in $(seq 50); do kill -0 "$child" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$child" 2>/dev/null || fail "Ghostscript ($child) still runs after the server was killed"
child=
[[ -d $folder ]] || fail "the killed server's job folder went with it (the test needs it left)"

echo "== the next server removes the job folders that no job owns, and nothing else"
mkdir "$spool/ostrel41-job12-Ab3dE9" "$spool/ostrel41-jobX-abcdef" "$spool/ostrel41-job5-abc" "$tmp/elsewhere"
touch "$spool/ostrel41-job12-Ab3dE9/job.ps" "$spool/ostrel41-job13-abcdef" "$tmp/elsewhere/keep"
ln -s "$tmp/elsewhere" "$spool/ostrel41-job14-linked"
rm -f "$tmp/state"
PATH=$tmp/bin:$PATH start_app "$windir"
[[ ! -e $folder ]] || fail "the killed server's job folder is still in the spool"
[[ ! -e $spool/ostrel41-job12-Ab3dE9 ]] || fail "a stale job folder is still in the spool"
for kept in ostrel41-jobX-abcdef ostrel41-job5-abc ostrel41-job13-abcdef ostrel41-job14-linked; do
  [[ -e $spool/$kept || -L $spool/$kept ]] || fail "$kept, not a job's folder, was removed"
done
[[ -e $tmp/elsewhere/keep ]] || fail "a folder outside the spool was emptied through a link"
echo "   removed: $(basename "$folder") ostrel41-job12-Ab3dE9"

echo "PASS"
