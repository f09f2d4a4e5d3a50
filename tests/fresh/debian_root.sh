# SPDX-License-Identifier: ISC
# Shared by the fresh-machine checks (bash, sourced): a minimal Debian root
# from debootstrap, cached as a tarball, entered with systemd-nspawn, and the
# clean-up that ends and removes whatever the check made.

fresh_suite=bookworm
fresh_cache=${ZANDREL_FRESH_CACHE:-/var/cache/zandrel-fresh}
fresh_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fresh_pids=()
fresh_dirs=()
# Plain systemd-nspawn, as a newcomer's container is: it shares the host
# network and withholds CAP_NET_ADMIN, and /proc/sys is read-only. A step
# that needs to configure network namespaces of its own (the gateway's tap
# wires) runs with fresh_network_admin.
fresh_capabilities=()

fresh_now() { date +%s.%N; }

# Runs a step and prints how long it took; a failing step fails the check.
# Inside a step errexit is off (it runs on the left of ||), so each step
# returns its own failures.
fresh_step() {
  local name=$1 start status=0
  shift
  start=$(fresh_now)
  echo "[fresh] $name ..."
  "$@" || status=$?
  printf '[fresh] %s: %s, %.1f s\n' "$name" \
    "$([ "$status" -eq 0 ] && echo ok || echo "FAILED ($status)")" \
    "$(awk -v a="$(fresh_now)" -v b="$start" 'BEGIN { print a - b }')"
  return "$status"
}

# Processes are ended by the id this script got when it started them, then
# given ten seconds; directories go only once nothing is mounted below them.
fresh_cleanup() {
  local pid dir i
  set +e
  for pid in "${fresh_pids[@]}"; do
    kill -0 "$pid" 2>/dev/null || continue
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  for dir in "${fresh_dirs[@]}"; do
    [ -d "$dir" ] || continue
    findmnt -rn -o TARGET | grep -F "$dir/" | sort -r |
      while read -r target; do umount -l "$target"; done
    rm -rf --one-file-system "$dir"
  done
}

# A new directory in $fresh_dir, removed by the clean-up.
fresh_workdir() {
  fresh_dir=$(mktemp -d /var/tmp/zandrel-fresh.XXXXXX)
  fresh_dirs+=("$fresh_dir")
}

# The minbase root of the suite from this machine's own mirror, in
# $fresh_tarball; built once and kept in the cache (ZANDREL_FRESH_COLD=1
# builds it anew).
fresh_minbase_tarball() {
  local tarball=$fresh_cache/$fresh_suite-minbase.tar source build
  fresh_tarball=$tarball
  if [ -s "$tarball" ] && [ -z "${ZANDREL_FRESH_COLD:-}" ]; then
    echo "[fresh] cached root $tarball"
    return 0
  fi
  mapfile -t source < <(python3 "$fresh_here/../../scripts/apt_mirror.py" "$fresh_suite") &&
    [ "${#source[@]}" -eq 3 ] || return 1
  echo "[fresh] debootstrap $fresh_suite from ${source[0]} (${source[1]})"
  fresh_workdir
  build=$fresh_dir
  # A mount namespace of its own, so nothing debootstrap mounts outlives it.
  unshare -m --propagation private debootstrap --variant=minbase \
    --components="${source[1]}" ${source[2]:+--keyring="${source[2]}"} \
    "$fresh_suite" "$build/root" "${source[0]}" >"$build/log" 2>&1 &
  if ! fresh_wait $!; then
    tail -n 20 "$build/log" >&2
    return 1
  fi
  fresh_store "$build/root" "$tarball" && rm -rf --one-file-system "$build"
}

# Packs a root into the cache; a reader never sees a half-written tarball.
fresh_store() {
  mkdir -p "$fresh_cache" &&
    tar -C "$1" -cf "$2.$$" . && mv "$2.$$" "$2" || { rm -f "$2.$$"; return 1; }
}

# Unpacks a cached root and gives it this machine's apt configuration, and
# the loopback names that Debian's installer writes and debootstrap does not.
fresh_unpack() {
  local tarball=$1 root=$2 keyring
  mkdir -p "$root" && tar -C "$root" -xf "$tarball" || return 1
  [ -e "$root/etc/hosts" ] ||
    printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' \
      >"$root/etc/hosts"
  rm -f "$root/etc/apt/sources.list"
  cp -a /etc/apt/. "$root/etc/apt/" || return 1
  for keyring in $(sed -n 's/^ *Signed-By: *\(\/.*\)/\1/p' \
    /etc/apt/sources.list.d/*.sources 2>/dev/null) \
    $(grep -ho 'signed-by=[^] ]*' /etc/apt/sources.list \
      /etc/apt/sources.list.d/*.list 2>/dev/null | cut -d= -f2); do
    [ -e "$keyring" ] && [ ! -e "$root$keyring" ] || continue
    mkdir -p "$(dirname "$root$keyring")" && cp -a "$keyring" "$root$keyring" ||
      return 1
  done
}

# Runs a command inside the root, not booted: host network, no registration
# with a system manager (PID 1 here need not be systemd).
# It runs in the background so that a signal to the check ends it at once.
fresh_nspawn() {
  local root=$1
  shift
  systemd-nspawn --quiet --register=no --keep-unit --as-pid2 --console=pipe \
    --machine="zandrel-fresh-$$" "${fresh_capabilities[@]}" -D "$root" \
    --setenv=DEBIAN_FRONTEND=noninteractive "$@" </dev/null &
  fresh_wait $!
}

# Runs a command with CAP_NET_ADMIN in nspawn's sessions and /proc/sys/net
# writable: it uses both only inside network namespaces of its own, where
# /proc/sys/net shows the writer's own.
fresh_network_admin() {
  local fresh_capabilities=(--capability=CAP_NET_ADMIN)
  SYSTEMD_NSPAWN_API_VFS_WRITABLE=network "$@"
}

# The --bind-ro options that show the root every store of a host cache but
# one, at the same path (a musl sysroot's specs name their own), so that
# the root finds them by the same keys and builds only the one left out.
#   fresh_cached_stores CACHE PATTERN COLD_STORE
fresh_cached_stores() {
  local store
  for store in "$1"/$2; do
    [ -d "$store" ] && [ "$store" != "$3" ] || continue
    echo "--bind-ro=$store"
  done
}

# Keeps a step's whole log in the check's output folder, and prints what
# failed in it: each failed test's own lines and make's errors.
fresh_failed() {
  local log=$1 kept
  kept=${fresh_logs:-$(dirname "$log")}/$(basename "$log")
  mkdir -p "$(dirname "$kept")" && { [ "$log" -ef "$kept" ] || cp "$log" "$kept"; }
  "$fresh_here/../../scripts/test-failures.sh" "$kept"
  echo "[fresh] the whole log: $kept"
}

# Waits for a process started in the background, which the clean-up ends if
# a signal comes first.
fresh_wait() {
  local status=0
  fresh_pids+=("$1")
  wait "$1" || status=$?
  fresh_forget "$1"
  return "$status"
}

# A process that has been waited for is no longer ours to end: its id may
# be taken by another.
fresh_forget() {
  local pid kept=()
  for pid in "${fresh_pids[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  fresh_pids=("${kept[@]}")
}

# Every process below the given one, from /proc.
fresh_descendants() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child"
    fresh_descendants "$child"
  done
}
