# The printer application of the build tree for a test, sourced: a server on
# a free loopback port with its own spool, state and runtime folders, one
# printer whose device is a folder of files (or a device URI of the caller's),
# and jobs submitted and followed with ipptool. Needs: $tmp, $build, fail.
# stop_app runs from the caller's EXIT trap.

app=$build/bin/ostrel41-printer-app
app_pid=
app_port=
printer_uri=
out=$tmp/out
spool=$tmp/spool
app_as=()

# The bundled sample's Windows directory, copied for the test without its
# VCDs: $windir, and $colour its colour directory.
windir=$tmp/windows
colour=$windir/SYSTEM32/SPOOL/DRIVERS/COLOR
copy_sample_windows() {
  cp -r "$build/sample/windows" "$windir"
  rm -f "$colour"/*.VCD
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_app WINDIR [DEVICE]: the server, with the colour directory of WINDIR,
# and the printer "ostrel" on DEVICE (a device URI; the folder $out by default).
# With APP_RESTART=1 the server starts again from its state file, which
# already holds the printer.
# Server and add command run through the command prefix app_as (an array,
# empty by default), such as setpriv to run them as another user.
# Without TLS, unless app_tls is set: then TLS is on, as the Debian unit runs it.
# The add command reaches the server through PAPPL's local socket, which for
# root is one fixed path that the newest server takes over: two tests starting
# at once would add their printers to one server. Each start, from server to
# printer, holds a lock that the server itself does not inherit.
start_app() {
  local windir=$1 device=${2:-file://$out} i
  mkdir -p "$tmp/run" "$spool" "$out"
  exec 9>"${TMPDIR:-/tmp}/ostrel41-printer-app-start.lock"
  flock -w 120 9 || fail "another test held the printer application's start lock for two minutes"
  app_port=$(free_port)
  local tls=(-o server-options=no-tls)
  [[ -z ${app_tls:-} ]] || tls=()
  TMPDIR=$tmp/run WINDIR=$windir "${app_as[@]}" "$app" server -o server-port="$app_port" -o listen-hostname=127.0.0.1 \
    -o spool-directory="$spool" -o state-file="$tmp/state" -o log-file="$tmp/app.log" -o log-level=debug -o log-max-size=0 \
    "${tls[@]}" >"$tmp/app.out" 2>&1 9>&- &
  app_pid=$!
  for i in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$app_port") 2>/dev/null && break
    kill -0 "$app_pid" 2>/dev/null || fail "the printer application stopped: $(cat "$tmp/app.out")"
    sleep 0.1
  done
  if [[ -z ${APP_RESTART:-} ]]; then
    TMPDIR=$tmp/run "${app_as[@]}" "$app" add -d ostrel -m ostrel4100 -v "$device" >"$tmp/add.out" 2>&1 9>&- ||
      fail "adding the printer failed: $(cat "$tmp/add.out")"
  fi
  exec 9>&-
  printer_uri=ipp://127.0.0.1:$app_port/ipp/print/ostrel
}

stop_app() {
  [[ -n $app_pid ]] || return 0
  kill "$app_pid" 2>/dev/null || true
  local i
  for i in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=
}

# submit NAME FILE FORMAT [job attribute lines...]: prints the job's id.
# The lines of submit_operation (if set) go among the operation attributes.
submit() {
  local name=$1 file=$2 format=$3 line
  shift 3
  {
    echo '{ OPERATION Print-Job'
    echo '  GROUP operation-attributes-tag'
    echo '  ATTR charset attributes-charset utf-8'
    echo '  ATTR naturalLanguage attributes-natural-language en'
    echo '  ATTR uri printer-uri $uri'
    echo '  ATTR name requesting-user-name test'
    echo "  ATTR name job-name $name"
    echo "  ATTR mimeMediaType document-format $format"
    for line in ${submit_operation[@]+"${submit_operation[@]}"}; do echo "  $line"; done
    echo '  GROUP job-attributes-tag'
    for line in "$@"; do echo "  $line"; done
    echo "  FILE $file"
    echo '  STATUS successful-ok'
    echo '  DISPLAY job-id }'
  } >"$tmp/$name.test"
  timeout "${SUBMIT_TIMEOUT:-60}" ipptool -t "$printer_uri" "$tmp/$name.test" >"$tmp/$name.submit" 2>&1 ||
    fail "Print-Job $name: $(cat "$tmp/$name.submit")"
  sed -n 's/^ *job-id (integer) = \([0-9]*\)$/\1/p' "$tmp/$name.submit" | head -1
}

# job_id NAME: the id of the job of that name, from Get-Jobs.
job_id() {
  cat >"$tmp/get-jobs.test" <<TEST
{ OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR keyword which-jobs all
  ATTR keyword requested-attributes job-id,job-name
  STATUS successful-ok
  DISPLAY job-id
  DISPLAY job-name }
TEST
  timeout 30 ipptool -t "$printer_uri" "$tmp/get-jobs.test" 2>/dev/null |
    awk -v name="$1" '/job-id \(integer\)/ { id = $NF } /job-name \(/ { job = $NF }
      id != "" && job != "" { if (job == name) { print id; exit } id = ""; job = "" }'
}

# job_attribute ID NAME: the value of one attribute of a job.
job_attribute() {
  local id=$1 name=$2
  cat >"$tmp/get-job.test" <<TEST
{ OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR integer job-id $id
  ATTR name requesting-user-name test
  STATUS successful-ok
  DISPLAY $name }
TEST
  timeout 30 ipptool -t "$printer_uri" "$tmp/get-job.test" 2>/dev/null | sed -n "s/^ *$name ([^)]*) = //p" | head -1
}

# wait_job ID: waits (at most a minute) until the job has ended; prints its state.
wait_job() {
  local id=$1 state i
  for i in $(seq 300); do
    state=$(job_attribute "$id" job-state)
    case $state in canceled | aborted | completed) echo "$state"; return 0 ;; esac
    sleep 0.2
  done
  fail "job $id did not end (state $state)"
}

# printer_attribute NAME: the value of one attribute of the printer.
printer_attribute() {
  cat >"$tmp/get-printer.test" <<TEST
{ OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR keyword requested-attributes all
  STATUS successful-ok
  DISPLAY $1 }
TEST
  timeout 30 ipptool -t "$printer_uri" "$tmp/get-printer.test" 2>/dev/null | sed -n "s/^ *$1 ([^)]*) = //p" | head -1
}

# set_printer_default NAME VALUE: a keyword default of the printer, set with
# Set-Printer-Attributes as an administrator's client sets it.
set_printer_default() {
  cat >"$tmp/set-printer.test" <<TEST
{ OPERATION Set-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name test
  GROUP printer-attributes-tag
  ATTR keyword $1 $2
  STATUS successful-ok }
TEST
  timeout 30 ipptool -t "$printer_uri" "$tmp/set-printer.test" >"$tmp/set-printer.out" 2>&1 ||
    fail "Set-Printer-Attributes $1=$2: $(cat "$tmp/set-printer.out")"
}

# The spool folder holds nothing once every job has ended.
expect_spool_empty() {
  local left
  left=$(find "$spool" -mindepth 1 | head -5)
  [[ -z $left ]] || fail "left in the spool: $left"
}
