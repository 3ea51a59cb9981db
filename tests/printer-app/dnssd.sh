# DNS-SD for a test, sourced: ippeveprinter does not start without an
# avahi-daemon on a system bus. A running avahi-daemon is used as it is;
# otherwise a private system bus and avahi-daemon are started for the test
# (DBUS_SYSTEM_BUS_ADDRESS points the clients at them) and stopped with it.
# Needs: $tmp, fail. Call start_dnssd; stop_dnssd runs from the caller's EXIT trap.

dnssd_pids=()

start_dnssd() {
  if avahi-daemon --check 2>/dev/null; then
    return 0
  fi
  [[ $(id -u) == 0 ]] || fail "avahi-daemon is not running, and only root can start one"
  local bus=$tmp/dbus
  mkdir -p "$bus"
  cat >"$bus/system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$bus/socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$bus/system.conf" --nofork --nopidfile >"$bus/log" 2>&1 &
  dnssd_pids+=($!)
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$bus/socket
  local i
  for i in $(seq 50); do [[ -S $bus/socket ]] && break; sleep 0.1; done
  [[ -S $bus/socket ]] || fail "the private system bus did not start: $(cat "$bus/log")"
  printf '[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nratelimit-interval-usec=0\n[publish]\npublish-hinfo=no\npublish-workstation=no\n' \
    >"$bus/avahi-daemon.conf"
  avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title -f "$bus/avahi-daemon.conf" >"$bus/avahi.log" 2>&1 &
  dnssd_pids+=($!)
  for i in $(seq 100); do avahi-daemon --check 2>/dev/null && return 0; sleep 0.1; done
  fail "avahi-daemon did not start: $(cat "$bus/avahi.log")"
}

stop_dnssd() {
  local pid
  for pid in "${dnssd_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${dnssd_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  dnssd_pids=()
}
