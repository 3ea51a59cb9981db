#!/usr/bin/env bash
# The job gate says when it is not in force. The build's second program,
# which does not export the gate's _papplJobProcess, is what a PAPPL that
# binds its own symbols makes of the application: its job threads start past
# the gate. Each job must then fail with the reason, and the server go on;
# the real program's jobs carry the gate's mark (jobs_test.sh prints them).
# usage: job_gate_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
source "$here/../cups/check_job.sh"
tmp=$(mktemp -d)
source "$here/app_env.sh"
trap 'stop_app; [[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

copy_sample_windows
cat >"$tmp/doc.ps" <<'PS'
%!PS
72 700 moveto /Helvetica findfont 24 scalefont setfont (Ostrel 4100) show showpage
PS
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -r50 -sOutputFile="$tmp/doc.jpg" "$tmp/doc.ps"

echo "== the program that exports the gate: the job passes it, and prints"
start_app "$windir"
id=$(submit gated "$tmp/doc.jpg" image/jpeg)
[[ $(wait_job "$id") == completed ]] || fail "the gated job did not print: $(job_attribute "$id" job-state-message)"
grep -q "job gate: in force" "$tmp/app.log" || fail "the job's log has no mark of the gate"
stop_app

echo "== the program whose job threads start past the gate: each job fails, saying why"
app=$build/bin/ostrel41-printer-app-ungated
rm -f "$tmp/state" "$tmp/app.log"
start_app "$windir"
grep -q "does not export _papplJobProcess" "$tmp/app.out" || fail "the server did not say at start that the gate is not exported"
for name in first second; do
  id=$(submit "$name" "$tmp/doc.jpg" image/jpeg)
  state=$(wait_job "$id")
  message=$(job_attribute "$id" job-state-message)
  [[ $state == aborted ]] || fail "$name: an ungated job ended $state ($message)"
  [[ $message == *"job gate is not in force"* ]] || fail "$name: the job's message is '$message'"
  [[ ! -s $out/$name.prn ]] || fail "$name: an ungated job reached the printer"
done
kill -0 "$app_pid" 2>/dev/null || fail "the server ended"
echo "   $message"
echo "PASS"
