# A private cupsd for tests and the demo, sourced by bash scripts:
#
#   private_cupsd_start DIR PREFIX WINDIR   # DIR: an empty temporary folder
#   private_cupsd_stop                      # also on every exit path (trap)
#
# It listens on 127.0.0.1 and on a unix socket in DIR only, keeps its
# configuration, spool, cache and logs in DIR, and never touches the system's
# cupsd. Its ServerBin is CUPS's own, with the driver program and the filter
# installed under PREFIX added. WINDIR (the driver's and the filter's Windows
# directory) is given to the driver program through SetEnv. Clients reach it
# through CUPS_SERVER, which private_cupsd_start exports.


private_cupsd_pid=""

private_cupsd_start() {
  local dir=$1 prefix=$2 windir=$3
  local system_bin=/usr/lib/cups entry name
  mkdir -p "$dir"/{etc/ppd,spool/tmp,cache,state,log,serverbin/filter,serverbin/driver,out}
  chmod 755 "$dir"
  # CUPS's own programs, and ours beside its filters.
  for entry in "$system_bin"/*; do
    name=${entry##*/}
    [[ $name == filter || $name == driver ]] || ln -s "$entry" "$dir/serverbin/$name"
  done
  ln -s "$system_bin"/filter/* "$dir/serverbin/filter/"
  # Ours replace an installed package's.
  ln -sfn "$prefix/lib/cups/filter/ostrel41-setup" "$dir/serverbin/filter/"
  ln -s "$prefix/lib/cups/driver/ostrel41" "$dir/serverbin/driver/"

  local user_lines=""
  if ((EUID == 0)); then
    # Filters run as lp; the output folder belongs to cupsd, which writes file: devices.
    user_lines=$'User lp\nGroup lp\nSystemGroup root'
    chown lp "$dir/spool/tmp"
  fi
  cat >"$dir/etc/cups-files.conf" <<CONF
$user_lines
ServerRoot $dir/etc
ServerBin $dir/serverbin
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
FileDevice Yes
SetEnv WINDIR $windir
CONF

  local attempt port
  for attempt in 1 2 3 4 5; do
    port=$((20000 + (RANDOM % 20000)))
    cat >"$dir/etc/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
Listen $dir/cups.sock
LogLevel debug
MaxLogSize 0
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
ErrorPolicy abort-job
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
    rm -f "$dir/log/error_log"  # each attempt's log of its own
    cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" &
    private_cupsd_pid=$!
    # Clients go through 127.0.0.1: over the socket lpoptions finds no printer URI.
    export CUPS_SERVER="127.0.0.1:$port"
    local waited
    for waited in $(seq 100); do
      if ! kill -0 "$private_cupsd_pid" 2>/dev/null; then break; fi
      # Ours answers on its own socket once it has bound its ports. A port
      # that another server holds is only logged, and the port then answers
      # for that other server: try another.
      if lpstat -h "$dir/cups.sock" -r >/dev/null 2>&1; then
        if ! grep -q 'Unable to open listen socket' "$dir/log/error_log" 2>/dev/null && lpstat -r >/dev/null 2>&1; then return 0; fi
        break
      fi
      sleep 0.05
    done
    private_cupsd_stop
  done
  echo "private cupsd did not start; its log:" >&2
  cat "$dir/log/error_log" >&2 2>/dev/null
  return 1
}

private_cupsd_stop() {
  if [[ -n $private_cupsd_pid ]]; then
    kill "$private_cupsd_pid" 2>/dev/null && wait "$private_cupsd_pid" 2>/dev/null
    private_cupsd_pid=""
  fi
  return 0
}

# Waits for a job to end; true when it completed.
private_cupsd_wait_job() {
  local job=$1 log=$2 i
  for i in $(seq 600); do
    if grep -q "\[Job $job\] Job completed" "$log" 2>/dev/null; then return 0; fi
    if grep -q "\[Job $job\] Job \(stopped\|aborted\|canceled\)" "$log" 2>/dev/null; then return 1; fi
    sleep 0.05
  done
  return 1
}
