#!/bin/sh
# SPDX-License-Identifier: ISC
# The gateway leg: both target builds on a real big-endian MIPS kernel under
# qemu-system-mips, driven over a tap wire (see test_gateway.py):
#   run.sh BUILD_FOLDER
# It builds the kernels (cached, see build_kernel.sh), the guest's init and
# one initramfs holding the init, the static musl build, and the glibc build
# with its loader and C library, then runs every group. ZANDREL_GATEWAY_BUILDS
# picks builds (default "musl glibc"), ZANDREL_GATEWAY_GROUPS groups (names
# in test_gateway.py, comma-separated).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"
out=$(cd "$out" && pwd)
source_root=$(cd "$here/../.." && pwd)
glibc_root=/usr/mips-linux-gnu/lib

kernels=$("$here/build_kernel.sh")
# 64-bit time, or the init could not set a clock past 2038.
mips-linux-gnu-gcc -static -O2 -Wall -Wextra -Werror -D_FILE_OFFSET_BITS=64 \
  -D_TIME_BITS=64 -o "$out/init" "$here/init.c"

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
for name in ${ZANDREL_GATEWAY_BUILDS:-musl glibc}; do
  case $name in
    musl) binary=$source_root/build/mips-static/zandrel ;;
    glibc) binary=$source_root/build/mips/zandrel ;;
    *) echo "no build named $name" >&2; exit 2 ;;
  esac
  [ -x "$binary" ] || { echo "no $binary" >&2; exit 1; }
  echo "file /bin/zandrel.$name $binary 0755 0 0" >>"$list"
  builds="$builds $name"
done
for library in ld.so.1 libc.so.6; do
  echo "file /lib/$library $(readlink -f "$glibc_root/$library") 0755 0 0" \
    >>"$list"
done
"$kernels/gen_init_cpio" "$list" >"$out/initramfs.cpio"

PYTHONPATH=$here/../lib ZANDREL_GATEWAY_KERNELS=$kernels \
  ZANDREL_GATEWAY_INITRAMFS=$out/initramfs.cpio \
  ZANDREL_GATEWAY_BUILDS=$builds exec python3 "$here/test_gateway.py"
