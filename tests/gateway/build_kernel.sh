#!/bin/sh
# SPDX-License-Identifier: ISC
# Builds the guest's two kernels from Debian's linux-source-6.1 unless the
# cache already holds them:
#   build_kernel.sh          prints the cache folder that holds
#     vmlinux-time32   the fragment's kernel, 32-bit time calls included
#     vmlinux-time64   the same without them, as in y2038-hardened builds
#     vmlinux-time32-fp, vmlinux-time64-fp
#                      the two with MIPS floating-point support, which the
#                      fragment leaves out as OpenWrt does
#     gen_init_cpio    the kernel's own initramfs writer, for the host
# The folder's name is a hash of this script, the fragment and the source
# package's version, so a change to any of them builds anew. JOBS sets the
# build's parallelism (default: every core).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
fragment=$here/kernel.config
tarball=/usr/src/linux-source-6.1.tar.xz
cache_root=${ZANDREL_GATEWAY_CACHE:-/var/cache/zandrel-gateway}
jobs=${JOBS:-$(nproc)}
version=$(dpkg-query -W -f='${Version}' linux-source-6.1)
key=$( (cat "$0" "$fragment"; echo "$version") | sha256sum | cut -c1-16)
store=$cache_root/kernel-$key
if [ -e "$store/vmlinux-time64-fp" ]; then
  echo "$store"
  exit 0
fi

mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
kmake() {
  make -s -C "$work/linux-source-6.1" ARCH=mips CROSS_COMPILE=mips-linux-gnu- \
    "$@"
}

echo "building the guest kernels ($version) in $work" >&2
tar -xJf "$tarball" -C "$work"
kmake O="$work/time32" tinyconfig >/dev/null
"$work/linux-source-6.1/scripts/kconfig/merge_config.sh" -m \
  -O "$work/time32" "$work/time32/.config" "$fragment" >/dev/null
kmake O="$work/time32" olddefconfig >/dev/null

# merge_config.sh only warns when Kconfig drops an option for a missing
# dependency; a kernel without one fails the scenarios obscurely.
lost=$(grep '^CONFIG_' "$fragment" | while read -r option; do
  grep -qx "$option" "$work/time32/.config" || echo "$option"
done)
if [ -n "$lost" ]; then
  echo "options of $fragment not in the kernel's configuration:" $lost >&2
  exit 1
fi
# Nothing may bring the FPU emulator back: on the routers it is not there.
if grep -q '^CONFIG_MIPS_FP_SUPPORT=y' "$work/time32/.config"; then
  echo "CONFIG_MIPS_FP_SUPPORT cannot be turned off" >&2
  exit 1
fi

kmake O="$work/time32" -j "$jobs" vmlinux
# The second kernel reuses the first's objects: only what reads the option
# is built again.
cp -a "$work/time32" "$work/time64"
"$work/linux-source-6.1/scripts/config" --file "$work/time64/.config" \
  --disable COMPAT_32BIT_TIME
kmake O="$work/time64" olddefconfig >/dev/null
if grep -q '^CONFIG_COMPAT_32BIT_TIME=y' "$work/time64/.config"; then
  echo "CONFIG_COMPAT_32BIT_TIME cannot be turned off" >&2
  exit 1
fi
kmake O="$work/time64" -j "$jobs" vmlinux
# Debian's glibc for MIPS is hard-float and runs FP instructions from its
# start-up on: the glibc build boots the same two kernels with the FPU
# emulator, as gateways with such a C library have it.
for kernel in time32 time64; do
  cp -a "$work/$kernel" "$work/$kernel-fp"
  "$work/linux-source-6.1/scripts/config" --file "$work/$kernel-fp/.config" \
    --enable MIPS_FP_SUPPORT
  kmake O="$work/$kernel-fp" olddefconfig >/dev/null
  grep -q '^CONFIG_MIPS_FP_SUPPORT=y' "$work/$kernel-fp/.config" || {
    echo "CONFIG_MIPS_FP_SUPPORT cannot be turned on" >&2
    exit 1
  }
  kmake O="$work/$kernel-fp" -j "$jobs" vmlinux
done

mkdir "$work/store"
for kernel in time32 time64 time32-fp time64-fp; do
  cp "$work/$kernel/vmlinux" "$work/store/vmlinux-$kernel"
done
cp "$work/time32/usr/gen_init_cpio" "$work/store/gen_init_cpio"
cp "$work/time32/.config" "$work/store/config-time32"
cp "$work/time64/.config" "$work/store/config-time64"
# Built aside and renamed, so a stopped build never leaves a half store.
mv -T "$work/store" "$store"
echo "$store"
