#!/bin/sh
# SPDX-License-Identifier: ISC
# Builds a family's guest kernels from Debian's linux-source-6.1 unless the
# cache already holds them:
#   build_kernel.sh [FAMILY]   FAMILY mips (the default), mipsel, arm or
#                              aarch64; prints the cache folder that holds
#     vmlinux-time32   the fragment's kernel, 32-bit time calls included
#                      (on ARM the image qemu boots: zImage, Image)
#     vmlinux-time64   big-endian MIPS only: the same without them, as in
#                      y2038-hardened builds
#     vmlinux-time32-fp, vmlinux-time64-fp
#                      big-endian MIPS only: the two with MIPS floating-point
#                      support, which the fragment leaves out as OpenWrt does
#     gen_init_cpio    the kernel's own initramfs writer, for the host
# The folder's name is a hash of this script, the family, its fragment and
# the source package's version, so a change to any of them builds anew.
# JOBS sets the build's parallelism (default: every core).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
family=${1:-mips}
# One row per family: the kernel's architecture, Debian's cross compiler,
# the fragment over tinyconfig, the image qemu boots, and the kernels.
# Little-endian MIPS is the same Malta with the byte order flipped.
case $family in
  mips | mipsel)
    arch=mips cross=$family-linux-gnu- fragment=$here/kernel.config
    image=vmlinux target=vmlinux kernels="time32 time64 time32-fp time64-fp"
    [ "$family" = mips ] || kernels=time32 ;;
  arm)
    arch=arm cross=arm-linux-gnueabi- fragment=$here/kernel-virt.config
    image=arch/arm/boot/zImage target=zImage kernels=time32 ;;
  aarch64)
    arch=arm64 cross=aarch64-linux-gnu- fragment=$here/kernel-virt.config
    image=arch/arm64/boot/Image target=Image kernels=time32 ;;
  *) echo "usage: build_kernel.sh [mips|mipsel|arm|aarch64]" >&2; exit 2 ;;
esac
# The family's own lines before the shared fragment's.
family_options() {
  case $family in
    mipsel) sed 's/^CONFIG_CPU_BIG_ENDIAN=y$/CONFIG_CPU_LITTLE_ENDIAN=y/' \
      "$fragment" ;;
    arm)
      printf '%s\n' CONFIG_MMU=y CONFIG_ARCH_MULTIPLATFORM=y \
        CONFIG_ARCH_MULTI_V7=y CONFIG_ARCH_VIRT=y CONFIG_AEABI=y
      cat "$fragment" ;;
    *) cat "$fragment" ;;
  esac
}
tarball=/usr/src/linux-source-6.1.tar.xz
cache_root=${ZANDREL_GATEWAY_CACHE:-/var/cache/zandrel-gateway}
jobs=${JOBS:-$(nproc)}
version=$(dpkg-query -W -f='${Version}' linux-source-6.1)
key=$( (cat "$0"; echo "$family"; family_options; echo "$version") |
  sha256sum | cut -c1-16)
store=$cache_root/kernel-$key
last=$(echo "$kernels" | awk '{print $NF}')
if [ -e "$store/vmlinux-$last" ]; then
  echo "$store"
  exit 0
fi

mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
kmake() {
  make -s -C "$work/linux-source-6.1" ARCH=$arch CROSS_COMPILE=$cross "$@"
}

echo "building the $family guest kernels ($version) in $work" >&2
tar -xJf "$tarball" -C "$work"
family_options >"$work/fragment"
kmake O="$work/time32" tinyconfig >/dev/null
"$work/linux-source-6.1/scripts/kconfig/merge_config.sh" -m \
  -O "$work/time32" "$work/time32/.config" "$work/fragment" >/dev/null
kmake O="$work/time32" olddefconfig >/dev/null

# merge_config.sh only warns when Kconfig drops an option for a missing
# dependency; a kernel without one fails the scenarios obscurely.
lost=$(grep '^CONFIG_' "$work/fragment" | while read -r option; do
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

kmake O="$work/time32" -j "$jobs" $target
mkdir "$work/store"
cp "$work/time32/$image" "$work/store/vmlinux-time32"
cp "$work/time32/usr/gen_init_cpio" "$work/store/gen_init_cpio"
cp "$work/time32/.config" "$work/store/config-time32"
# Big-endian MIPS only: the kernels without 32-bit time and with FP.
if [ "$kernels" != time32 ]; then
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

  for kernel in time64 time32-fp time64-fp; do
    cp "$work/$kernel/vmlinux" "$work/store/vmlinux-$kernel"
  done
  cp "$work/time64/.config" "$work/store/config-time64"
fi

# Built aside and renamed, so a stopped build never leaves a half store.
mv -T "$work/store" "$store"
echo "$store"
