# A systemd of the test's own, sourced: systemd as process 1 of new PID,
# mount, cgroup and network namespaces, so that a unit is started, run and
# stopped by systemd itself on a machine that runs no systemd, or another.
# It sees the machine's files, but has a /run of its own, a loopback of its
# own (a unit's port is the test's alone), and loads units only from the
# folder it is given: that folder's empty sysinit, basic and shutdown targets
# stand for the machine's, so none of the machine's own units (which clean
# /tmp, say) start with it. Needs root, unshare, nsenter and ip. Needs: $tmp,
# fail. private_systemd_stop runs from the caller's EXIT trap.

sd_unshare_pid=
sd_pid=

# private_systemd_start UNIT_DIR: systemd with the units of UNIT_DIR, running.
private_systemd_start() {
  local units=$1 t state
  for t in sysinit basic shutdown private-test; do
    printf '[Unit]\nDescription=%s, empty for the test\n' "$t" >"$units/$t.target"
  done
  cat >"$tmp/systemd-boot.sh" <<'BOOT'
set -e
mount --make-rprivate /
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /sys/fs/cgroup
mount -t cgroup2 cgroup2 /sys/fs/cgroup
ip link set lo up
export container=private-test SYSTEMD_UNIT_PATH=$1
exec /lib/systemd/systemd --system --unit=private-test.target --log-target=console
BOOT
  unshare --fork --pid --mount --cgroup --net --mount-proc bash "$tmp/systemd-boot.sh" "$units" \
    >"$tmp/systemd.log" 2>&1 &
  sd_unshare_pid=$!
  for _ in $(seq 100); do
    sd_pid=$(pgrep -P "$sd_unshare_pid" | head -1) || true
    if [[ -n $sd_pid ]]; then
      state=$(in_systemd systemctl is-system-running 2>/dev/null) || true
      [[ $state == running || $state == degraded ]] && return 0
    fi
    kill -0 "$sd_unshare_pid" 2>/dev/null || fail "the test's systemd did not start: $(cat "$tmp/systemd.log")"
    sleep 0.1
  done
  fail "the test's systemd did not reach its target (${state:-no state}): $(cat "$tmp/systemd.log")"
}

# in_systemd COMMAND...: runs COMMAND among the test's systemd's processes,
# mounts and network.
in_systemd() {
  nsenter -t "$sd_pid" -m -p -n "$@"
}

# Ends the test's systemd and every process of its namespace: process 1 of
# a PID namespace takes them all when it goes. (Its units are stopped by the
# test beforehand; the test's folder of units has no target to power off by.)
private_systemd_stop() {
  [[ -n $sd_unshare_pid ]] || return 0
  if [[ -n $sd_pid ]]; then kill -9 "$sd_pid" 2>/dev/null || true; fi
  kill "$sd_unshare_pid" 2>/dev/null || true
  wait "$sd_unshare_pid" 2>/dev/null || true
  sd_unshare_pid= sd_pid=
}
