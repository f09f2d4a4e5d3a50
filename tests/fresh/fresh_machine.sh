#!/bin/bash
# SPDX-License-Identifier: ISC
# A newcomer's machine: a minimal Debian 12 root with nothing but git and
# make installed, where the commit under test is cloned and the README's two
# commands must work. The run command must answer a plus-mode datagram sent
# from outside; `make deb` must build the package with no more installed
# than the run needed (left in OUTDIR/zandrel.deb for the systemd check);
# the test command must pass in plain systemd-nspawn, without CAP_NET_ADMIN
# (what needs it skips and says so), and `make test-gateway` must pass in a
# second session that has it. The gateway leg proves its own install list
# by building one family's kernels cold (ZANDREL_FRESH_COLD_KERNEL, default
# mipsel); the others come from this machine's cache, shown read-only by
# their keys.
#   fresh_machine.sh [OUTDIR]
# Each step's whole log is kept in OUTDIR (default build/fresh). The root
# comes from a cached tarball in /var/cache/zandrel-fresh (or
# ZANDREL_FRESH_CACHE; ZANDREL_FRESH_COLD=1 builds it anew); the host
# network is shared, so the datagram goes to 127.0.0.1 here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
outdir=$(realpath -m "${1:-$repo/build/fresh}")
fresh_logs=$outdir
gateway_cache=${ZANDREL_GATEWAY_CACHE:-/var/cache/zandrel-gateway}
cold_kernel_family=${ZANDREL_FRESH_COLD_KERNEL:-mipsel}
# shellcheck source=tests/fresh/debian_root.sh
. "$here/debian_root.sh"
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap, systemd-nspawn)" >&2; exit 1; }
trap fresh_cleanup EXIT
exec 3>&1 # the check's own output, also while a step's is redirected
trap 'echo "[fresh] stopped by a signal; cleaning up" >&3; exit 130' INT TERM

commit=$(git -C "$repo" rev-parse HEAD)
echo "[fresh] commit under test: $commit"
[ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] ||
  echo "[fresh] note: uncommitted changes in $repo are not part of the check"
fresh_workdir
work=$fresh_dir
mkdir -p "$outdir"
root=$work/root

prepare_root() {
  fresh_minbase_tarball && fresh_unpack "$fresh_tarball" "$root"
}

# Only what the README asks a newcomer to install first.
install_git_and_make() {
  fresh_nspawn "$root" sh -c 'apt-get update -qq &&
    apt-get install -y -qq --no-install-recommends git make >/dev/null &&
    dpkg-query -W git make'
}

clone_commit() {
  git -C "$repo" bundle create -q "$work/zandrel.bundle" HEAD || return 1
  fresh_nspawn "$root" --bind-ro="$work/zandrel.bundle:/tmp/zandrel.bundle" \
    sh -c "git clone -q --no-checkout /tmp/zandrel.bundle /root/zandrel &&
      git -C /root/zandrel checkout -q --detach $commit &&
      git -C /root/zandrel log -1 --format='cloned %H %s'"
}

free_udp_port() {
  python3 -c 'import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 0))
print(s.getsockname()[1])'
}

# One 20-byte datagram, answered after about a second with the responder's
# first sequence number, 0, in bytes 4 to 7 and the rest as sent.
plus_echo() {
  python3 - "$1" <<'PY'
import socket, struct, sys, time
port = int(sys.argv[1])
sent = struct.pack(">IIII", 0x5A4E0001, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF) + b"tail"
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(5.0)
s.connect(("127.0.0.1", port))
start = time.monotonic()
s.send(sent)
reply = s.recv(2048)
elapsed = time.monotonic() - start
sequence, received, replied = struct.unpack(">III", reply[4:16])
print(f"reply of {len(reply)} bytes after {elapsed:.3f} s: "
      f"sequence {sequence}, receive time {received}, reply time {replied}")
ok = (len(reply) == 20 and reply[:4] == sent[:4] and reply[16:] == sent[16:]
      and sequence == 0 and 0.9 <= elapsed <= 2.5
      and abs(received - time.time()) < 30 and replied - received in (0, 1, 2))
sys.exit(0 if ok else 1)
PY
}

run_command() {
  local port nspawn_pid responder="" i
  port=$(free_udp_port)
  echo "[fresh] make run ARGS=\"--port $port --plus\""
  systemd-nspawn --quiet --register=no --keep-unit --as-pid2 --console=pipe \
    --machine="zandrel-fresh-$$" "${fresh_capabilities[@]}" -D "$root" \
    --chdir=/root/zandrel \
    make run ARGS="--port $port --plus" </dev/null >"$work/run.log" 2>&1 &
  nspawn_pid=$!
  fresh_pids+=("$nspawn_pid")
  # The first run installs the build packages and builds: up to 15 minutes.
  for i in $(seq 9000); do
    grep -q "waiting for data on port UDP $port" "$work/run.log" && break
    kill -0 "$nspawn_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep "waiting for data on port UDP $port" "$work/run.log"; then
    echo "[fresh] no banner; the run printed:"
    fresh_failed "$work/run.log"
    return 1
  fi
  fresh_step "plus-mode datagram from outside" plus_echo "$port" || {
    fresh_failed "$work/run.log"
    return 1
  }
  for i in $(fresh_descendants "$nspawn_pid"); do
    case "$(readlink "/proc/$i/exe" 2>/dev/null)" in
      */root/zandrel/build/run/zandrel) responder=$i ;;
    esac
  done
  [ -n "$responder" ] || { echo "[fresh] responder process not found"; return 1; }
  echo "[fresh] ending the responder, pid $responder"
  kill -TERM "$responder"
  for i in $(seq 100); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.1; done
  ! kill -0 "$nspawn_pid" 2>/dev/null || { echo "[fresh] make run did not end"; return 1; }
  wait "$nspawn_pid" || true
  fresh_forget "$nspawn_pid"
}

# Plain nspawn: without CAP_NET_ADMIN the scenarios that need it skip, and
# the run must pass. Its musl sysroots are built here, cold, and stay in the
# root for the gateway session.
test_command() {
  local log=$outdir/make-test.log
  fresh_nspawn "$root" --chdir=/root/zandrel make test >"$log" 2>&1 || {
    fresh_failed "$log"
    return 1
  }
  grep -E "^(installing:|check-format:|[0-9]+% tests passed|Total Test time)" "$log"
  grep -E "\*\*\*Skipped" "$log" | sed 's/^ */skipped: /' || true
}

# Every family, with CAP_NET_ADMIN for the tap wires, over the musl
# sysroots that make test built here. The kernels of all families but one
# come from this machine's cache: make test-gateway before this check has
# built them, and the keys that find them are the root's own (same scripts,
# same Debian packages), so a root whose packages differ builds them anew.
# The one family left out is built here, cold: the proof that the install
# list builds a kernel.
gateway_command() {
  local log=$outdir/make-test-gateway.log cold binds
  cold=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
    "$repo/tests/gateway/build_kernel.sh" "$cold_kernel_family") || return 1
  mapfile -t binds < <(fresh_cached_stores "$gateway_cache" 'kernel-*' "$cold")
  echo "[fresh] ${#binds[@]} cached kernel stores shown read-only; the" \
    "$cold_kernel_family kernels are built here"
  fresh_network_admin fresh_nspawn "$root" --chdir=/root/zandrel "${binds[@]}" \
    --setenv=ZANDREL_GATEWAY_CACHE="$gateway_cache" \
    make test-gateway >"$log" 2>&1 || {
    fresh_failed "$log"
    return 1
  }
  grep -E "^(installing:|building the |[0-9]+ passed, [0-9]+ failed)" "$log"
  # The shown stores left only empty mount points behind; a store with
  # files in it was built here.
  local built
  built=$(find "$root$gateway_cache" -mindepth 2 -maxdepth 2 -type f \
    -path '*/kernel-*/gen_init_cpio' 2>/dev/null | wc -l)
  echo "[fresh] kernel stores built here: $built"
  [ "$built" -gt 0 ] || {
    echo "[fresh] no kernel was built here: the install list is unproven"
    return 1
  }
}

deb_command() {
  fresh_nspawn "$root" --chdir=/root/zandrel make deb >"$outdir/make-deb.log" 2>&1 || {
    fresh_failed "$outdir/make-deb.log"
    return 1
  }
  local package
  package=$(ls "$root"/root/zandrel/build/deb/zandrel_*.deb) || return 1
  echo "built $(basename "$package")"
  cp "$package" "$outdir/zandrel.deb"
}

checks=0
start=$(fresh_now)
fresh_step "root (cached or debootstrap)" prepare_root
fresh_step "install git and make" install_git_and_make
fresh_step "clone the commit" clone_commit
fresh_step "make run (install, build, banner, echo, end)" run_command
checks=$((checks + 1))
fresh_step "make deb" deb_command
checks=$((checks + 1))
fresh_step "make test" test_command
checks=$((checks + 1))
fresh_step "make test-gateway" gateway_command
checks=$((checks + 1))
printf '[fresh] fresh machine: %.1f s in all\n' \
  "$(awk -v a="$(fresh_now)" -v b="$start" 'BEGIN { print a - b }')"
echo "fresh: $checks passed, 0 failed"
