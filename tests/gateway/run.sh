#!/bin/sh
# SPDX-License-Identifier: ISC
# The gateway leg of one CPU family: its target builds on a real kernel
# under qemu-system-*, driven over a tap wire (see test_gateway.py):
#   run.sh BUILD_FOLDER [FAMILY]
# FAMILY is a section of targets/families.ini: mips (the default:
# big-endian, both builds) or any other (its static build). It builds the
# family's kernels (cached, see build_kernel.sh), the guest's init and one
# initramfs holding the init, the static musl build and its probe, and for
# mips the glibc build with its loader and C library, then runs every group.
# ZANDREL_GATEWAY_BUILDS picks builds, ZANDREL_GATEWAY_GROUPS groups (names
# in test_gateway.py, comma-separated).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$1
family=${2:-mips}
targets=$here/../../scripts/targets.sh
cross=$("$targets" field "$family" cross) || {
  echo "usage: run.sh BUILD_FOLDER [FAMILY], FAMILY one of:" \
    $("$targets" families) >&2
  exit 2
}
default_builds=musl
[ "$family" != mips ] || default_builds="musl glibc"
mkdir -p "$out"
out=$(cd "$out" && pwd)
source_root=$(cd "$here/../.." && pwd)
glibc_root=/usr/mips-linux-gnu/lib

# Without the make flags of a calling make: under its --output-sync the
# kernel's make would print its directories into the path read here.
kernels=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
  "$here/build_kernel.sh" "$family")
# Against musl, whose start-up runs no floating-point instruction: glibc's
# does, and the kernel has no FPU emulator. musl's time is 64-bit, so the
# init can set a clock past 2038. The kernel's own headers come after
# musl's.
musl=$("$source_root/scripts/build-musl.sh" "$family")
# The host's family finds its kernel headers in the host's own places.
headers="-idirafter /usr/${cross%-}/include"
[ -d "/usr/${cross%-}/include/linux" ] ||
  headers="-idirafter /usr/include/${cross%-} -idirafter /usr/include"
"${cross}gcc" -specs="$musl/zandrel-musl.specs" $headers \
  $("$targets" field "$family" general_regs) -static -O2 -Wall -Wextra \
  -Werror -o "$out/init" "$here/init.c"
# One would end the init at once, and the guest with it, where the row
# marks floating-point instructions.
no_float=$("$targets" field "$family" no_float)
if [ -n "$no_float" ] && "${cross}objdump" -d "$out/init" |
  awk -F'\t' "NF >= 3 { sub(/[[:space:]]*(\\/\\/|<|#|@|;).*/, \"\", \$4) }
    NF >= 3 && ($no_float) { found = 1 } END { exit !found }"; then
  echo "the guest's init has floating-point instructions" >&2
  exit 1
fi

builds=""
list=$out/initramfs.list
cat >"$list" <<LIST
dir /dev 0755 0 0
nod /dev/console 0600 0 0 c 5 1
dir /proc 0755 0 0
dir /sys 0755 0 0
dir /var 0755 0 0
dir /tmp 01777 0 0
dir /bin 0755 0 0
dir /lib 0755 0 0
dir /etc 0755 0 0
file /init $out/init 0755 0 0
file /etc/passwd $here/passwd 0644 0 0
file /etc/group $here/group 0644 0 0
file /etc/nsswitch.conf $here/nsswitch.conf 0644 0 0
LIST
for name in ${ZANDREL_GATEWAY_BUILDS:-$default_builds}; do
  case $family-$name in
    *-musl) binary=$source_root/build/$family-static/zandrel ;;
    mips-glibc) binary=$source_root/build/mips-glibc/zandrel ;;
    *) echo "no build named $name" >&2; exit 2 ;;
  esac
  [ -x "$binary" ] || { echo "no $binary" >&2; exit 1; }
  echo "file /bin/zandrel.$name $binary 0755 0 0" >>"$list"
  # The static probe runs in the guest too, against the guest's responder.
  if [ "$name" = musl ]; then
    probe=$source_root/build/$family-static/zandrel-probe
    [ -x "$probe" ] || { echo "no $probe" >&2; exit 1; }
    echo "file /bin/zandrel-probe.$name $probe 0755 0 0" >>"$list"
  fi
  builds="$builds $name"
done
case " $builds " in
  *" glibc "*)
    for library in ld.so.1 libc.so.6; do
      echo "file /lib/$library $(readlink -f "$glibc_root/$library") 0755 0 0" \
        >>"$list"
    done ;;
esac
"$kernels/gen_init_cpio" "$list" >"$out/initramfs.cpio"

PYTHONPATH=$here/../lib ZANDREL_GATEWAY_FAMILY=$family \
  ZANDREL_GATEWAY_KERNELS=$kernels \
  ZANDREL_GATEWAY_INITRAMFS=$out/initramfs.cpio \
  ZANDREL_GATEWAY_BUILDS=$builds exec python3 "$here/test_gateway.py"
