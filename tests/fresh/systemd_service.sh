#!/bin/bash
# SPDX-License-Identifier: ISC
# The package under a real systemd: a minimal Debian 12 root with systemd,
# systemd-sysv and dbus, booted with systemd-nspawn in a network namespace
# of its own (loopback only). Installed, the package starts the responder
# enabled and leaves the STAMP unit disabled, and it answers on port 7;
# after the report is deleted the service must answer again within 15 s
# with the report recreated. A newer version installed over the running
# service runs the new binary; removal stops it and systemd no longer has
# it; a purge takes the enable links and the report, and keeps the user.
#   systemd_service.sh PACKAGE.deb
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
package=$(realpath "$1")
# shellcheck source=tests/fresh/debian_root.sh
. "$here/debian_root.sh"
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap, systemd-nspawn)" >&2; exit 1; }
trap fresh_cleanup EXIT
exec 3>&1 # the check's own output, also while a step's is redirected
trap 'echo "[fresh] stopped by a signal; cleaning up" >&3; exit 130' INT TERM

fresh_workdir
work=$fresh_dir
root=$work/root
leader=""

# The minbase root with systemd added, cached beside it.
systemd_root() {
  local tarball=$fresh_cache/$fresh_suite-systemd.tar build
  if [ ! -s "$tarball" ] || [ -n "${ZANDREL_FRESH_COLD:-}" ]; then
    fresh_minbase_tarball || return 1
    fresh_workdir
    build=$fresh_dir
    fresh_unpack "$fresh_tarball" "$build/root" || return 1
    fresh_nspawn "$build/root" sh -c 'apt-get update -qq &&
      apt-get install -y -qq --no-install-recommends systemd systemd-sysv dbus \
        >/dev/null && apt-get clean && rm -rf /var/lib/apt/lists/*' || return 1
    fresh_store "$build/root" "$tarball" || return 1
    rm -rf --one-file-system "$build"
  else
    echo "[fresh] cached root $tarball"
  fi
  fresh_unpack "$tarball" "$root" && cp "$package" "$root/root/zandrel.deb"
}

in_container() {
  nsenter -t "$leader" -m -u -i -n -p -C -r -w \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@" </dev/null
}

boot() {
  local i pid
  systemd-nspawn --quiet --register=no --keep-unit --boot --private-network \
    --console=read-only --machine="zandrel-systemd-$$" -D "$root" \
    </dev/null >"$work/boot.log" 2>&1 &
  nspawn_pid=$!
  fresh_pids+=("$nspawn_pid")
  # The container's PID 1 is the descendant that is 1 in its own namespace.
  for i in $(seq 300); do
    for pid in $(fresh_descendants "$nspawn_pid"); do
      grep -Eq '^NSpid:\s+[0-9]+\s+1$' "/proc/$pid/status" 2>/dev/null &&
        leader=$pid
    done
    [ -n "$leader" ] && break
    kill -0 "$nspawn_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$leader" ] || { echo "no container"; tail -n 30 "$work/boot.log"; return 1; }
  echo "container PID 1 is $leader here: $(cat "/proc/$leader/comm")"
  # systemctl needs the manager's socket, which comes a moment after PID 1.
  for i in $(seq 600); do
    [ -S "/proc/$leader/root/run/systemd/private" ] && break
    sleep 0.1
  done
  in_container timeout 120 systemctl is-system-running --wait || {
    in_container systemctl --failed --no-pager
    [ "$(in_container systemctl is-system-running)" = degraded ]
  }
}

install_package() {
  in_container dpkg -i /root/zandrel.deb && in_container getent passwd zandrel
}

# unit_is UNIT PROPERTY VALUE: what systemd shows of the unit.
unit_is() {
  local shown
  shown=$(in_container systemctl show -P "$2" "$1")
  echo "$1 $2=$shown"
  [ "$shown" = "$3" ]
}

# Until the responder that systemd runs as PID $1 has bound its socket.
wait_bound() {
  local i
  for i in $(seq 50); do
    in_container journalctl _PID="$1" -o cat --no-pager | grep -q "waiting for data" && break
    sleep 0.1
  done
}

# Started by the postinst alone, without a systemctl of ours.
started_by_install() {
  wait_bound "$(in_container systemctl show -P MainPID zandrel)"
  unit_is zandrel.service UnitFileState enabled &&
    unit_is zandrel.service ActiveState active &&
    unit_is zandrel-stamp.service UnitFileState disabled &&
    unit_is zandrel-stamp.service ActiveState inactive &&
    nsenter -t "$leader" -n python3 "$here/echo_after_loss.py" once
}

# The same package under a newer version: dpkg replaces the binary, and the
# process left running would show its old one deleted.
upgrade_running() {
  local before after exe
  rm -rf "$work/newer"
  dpkg-deb -R "$package" "$work/newer" &&
    sed -i 's/^Version: .*/&+1/' "$work/newer/DEBIAN/control" &&
    dpkg-deb -b "$work/newer" "$root/root/zandrel-newer.deb" >/dev/null || return 1
  before=$(in_container systemctl show -P MainPID zandrel)
  in_container dpkg -i /root/zandrel-newer.deb || return 1
  after=$(in_container systemctl show -P MainPID zandrel)
  wait_bound "$after"
  exe=$(readlink "/proc/$leader/root/proc/$after/exe" 2>/dev/null ||
    in_container readlink "/proc/$after/exe")
  echo "process $before before, $after after, running $exe"
  in_container dpkg-query -W zandrel
  [ "$after" != "$before" ] && [ "$after" != 0 ] &&
    [ "$exe" = /usr/sbin/zandrel ] &&
    unit_is zandrel.service UnitFileState enabled &&
    nsenter -t "$leader" -n python3 "$here/echo_after_loss.py" once
}

remove_package() {
  local pid
  pid=$(in_container systemctl show -P MainPID zandrel)
  in_container dpkg -r zandrel || return 1
  in_container systemctl list-units --all --no-pager 'zandrel*'
  if in_container kill -0 "$pid" 2>/dev/null; then
    echo "process $pid still runs"
    return 1
  fi
  # Its file gone, systemd holds it masked until a purge, as debhelper's
  # scripts leave a unit; never loaded, nor "not-found active".
  unit_is zandrel.service ActiveState inactive &&
    in_container sh -c '! systemctl list-units --all --no-legend "zandrel*" |
      grep -v " masked inactive dead "' &&
    ! nsenter -t "$leader" -n python3 "$here/echo_after_loss.py" once
}

purge_package() {
  local left
  in_container dpkg -P zandrel || return 1
  left=$(in_container find /etc/systemd /var/lib/systemd/deb-systemd-helper-enabled \
    /var/lib/systemd/deb-systemd-helper-masked /var/zandrel.log -name 'zandrel*' 2>/dev/null)
  echo "left behind: ${left:-nothing}"
  [ -z "$left" ] && in_container getent passwd zandrel
}

start_service() {
  local i
  in_container systemctl enable --now zandrel || return 1
  for i in $(seq 50); do
    in_container journalctl -u zandrel -o cat --no-pager | grep -q "waiting for data" && break
    sleep 0.1
  done
  in_container systemctl show -p MainPID -p ActiveState zandrel
  nsenter -t "$leader" -n python3 "$here/echo_after_loss.py" once || {
    in_container systemctl status zandrel --no-pager
    return 1
  }
  in_container systemd-analyze security zandrel --no-pager | tail -n 1
}

report_deleted() {
  local before after restarts
  before=$(in_container systemctl show -P MainPID zandrel)
  in_container rm /var/zandrel.log || return 1
  echo "removed /var/zandrel.log under process $before"
  nsenter -t "$leader" -n python3 "$here/echo_after_loss.py" recover 15 || {
    in_container journalctl -u zandrel -o short-monotonic --no-pager | tail -n 20
    return 1
  }
  after=$(in_container systemctl show -P MainPID zandrel)
  restarts=$(in_container systemctl show -P NRestarts zandrel)
  echo "now process $after, $restarts restart(s), $(in_container systemctl is-active zandrel)"
  in_container journalctl -u zandrel -o cat --no-pager | grep -E "Cannot open|waiting for" || true
  [ "$after" != "$before" ] && [ "$after" != 0 ] && [ "$restarts" -ge 1 ] || return 1
  in_container stat -c '%U:%G %a %n' /var/zandrel.log
  in_container cat /var/zandrel.log
  [ "$(in_container wc -l /var/zandrel.log | cut -d' ' -f1)" -eq 3 ] &&
    [ "$(in_container stat -c %U /var/zandrel.log)" = zandrel ]
}

end_container() {
  local i
  kill -TERM "$nspawn_pid"
  for i in $(seq 200); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$nspawn_pid" 2>/dev/null; then
    echo "no orderly stop in 20 s; killing the container's PID 1 ($leader)"
    kill -KILL "$leader"
  fi
  wait "$nspawn_pid" || true
  fresh_forget "$nspawn_pid"
}

start=$(fresh_now)
fresh_step "systemd root (cached or built)" systemd_root
fresh_step "boot" boot
fresh_step "install the package" install_package
fresh_step "enabled and started by the install, the STAMP unit disabled" started_by_install
fresh_step "systemctl enable --now zandrel, echo on port 7" start_service
fresh_step "rm /var/zandrel.log, answered again within 15 s" report_deleted
fresh_step "a newer version over the running service runs the new binary" upgrade_running
fresh_step "dpkg -r: stopped, and gone from systemd" remove_package
fresh_step "dpkg -P: links and report gone, the user kept" purge_package
fresh_step "end the container" end_container
printf '[fresh] systemd service: %.1f s in all\n' \
  "$(awk -v a="$(fresh_now)" -v b="$start" 'BEGIN { print a - b }')"
echo "systemd: 7 passed, 0 failed"
