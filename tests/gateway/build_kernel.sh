#!/bin/sh
# SPDX-License-Identifier: ISC
# Builds a family's guest kernels from Debian's linux-source-6.1 unless the
# cache already holds them:
#   build_kernel.sh [FAMILY]   FAMILY a section of targets/families.ini
#                              (default mips); prints the cache folder that
#                              holds, for each kernel NAME of its row,
#     vmlinux-NAME     the image qemu boots (zImage, Image, bzImage...)
#     config-NAME      its configuration
#     gen_init_cpio    the kernel's own initramfs writer, for the host
# The first kernel (time32: 32-bit time calls included) is tinyconfig with
# tests/gateway/kernel.config and the row's kernel_config; each later one is
# the one before with the options its row names changed (big-endian MIPS:
# without the 32-bit time calls, as in y2038-hardened builds, then with MIPS
# floating-point support, which the fragment leaves out as OpenWrt does).
# They are built one after another in one tree, so each later one rebuilds
# only what those options touch. The folder's name is a hash of this script,
# the family's row, the fragment and the source package's version, so a
# change to any of them builds anew. JOBS sets the build's parallelism
# (default: every core).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
targets=$here/../../scripts/targets.sh
family=${1:-mips}
field() { "$targets" field "$family" "$1"; }
arch=$(field kernel_arch) || {
  echo "usage: build_kernel.sh [FAMILY], FAMILY one of:" $("$targets" families) >&2
  exit 2
}
cross=$(field cross)
image=$(field kernel_image)
target=$(field kernel_target)
kernels=$(field kernels)
fragment=$here/kernel.config
options() {
  cat "$fragment"
  for option in $(field kernel_config); do echo "$option"; done
}
tarball=/usr/src/linux-source-6.1.tar.xz
cache_root=${ZANDREL_GATEWAY_CACHE:-/var/cache/zandrel-gateway}
jobs=${JOBS:-$(nproc)}
version=$(dpkg-query -W -f='${Version}' linux-source-6.1)
key=$( (cat "$0"; echo "$family $arch $cross $image $target $kernels"
  options; echo "$version") | sha256sum | cut -c1-16)
store=$cache_root/kernel-$key
if [ -e "$store/gen_init_cpio" ]; then
  echo "$store"
  exit 0
fi

mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/linux-source-6.1
kmake() {
  make -s -C "$tree" O="$work/out" ARCH=$arch CROSS_COMPILE=$cross "$@"
}
config=$work/out/.config

echo "building the $family guest kernels ($version) in $work" >&2
tar -xJf "$tarball" -C "$work"
options >"$work/fragment"
kmake tinyconfig >/dev/null
"$tree/scripts/kconfig/merge_config.sh" -m -O "$work/out" "$config" \
  "$work/fragment" >/dev/null
kmake olddefconfig >/dev/null

# merge_config.sh only warns when Kconfig drops an option for a missing
# dependency; a kernel without one fails the scenarios obscurely.
lost=$(grep '^CONFIG_' "$work/fragment" | while read -r option; do
  grep -qx "$option" "$config" || echo "$option"
done)
if [ -n "$lost" ]; then
  echo "options of the $family kernel not in its configuration:" $lost >&2
  exit 1
fi
# Nothing may bring the FPU emulator back: on the routers it is not there.
if grep -q '^CONFIG_MIPS_FP_SUPPORT=y' "$config"; then
  echo "CONFIG_MIPS_FP_SUPPORT cannot be turned off" >&2
  exit 1
fi

mkdir "$work/store"
for kernel in $kernels; do
  name=${kernel%%:*}
  changes=
  [ "$name" = "$kernel" ] || changes=$(echo "${kernel#*:}" | tr ',' ' ')
  for change in $changes; do
    case $change in
      +*) "$tree/scripts/config" --file "$config" --enable "${change#+}" ;;
      -*) "$tree/scripts/config" --file "$config" --disable "${change#-}" ;;
      *) echo "bad change $change in $family's kernels" >&2; exit 1 ;;
    esac
  done
  kmake olddefconfig >/dev/null
  for change in $changes; do
    case $change in
      +*) wanted="^CONFIG_${change#+}=y" ;;
      -*) wanted="^# CONFIG_${change#-} is not set" ;;
    esac
    grep -q "$wanted" "$config" || {
      echo "the $name kernel: $change cannot be made" >&2
      exit 1
    }
  done
  echo "building the $family $name kernel" >&2
  kmake -j "$jobs" "$target" >&2
  cp "$work/out/$image" "$work/store/vmlinux-$name"
  cp "$config" "$work/store/config-$name"
done
cp "$work/out/usr/gen_init_cpio" "$work/store/gen_init_cpio"

# Built aside and renamed, so a stopped build never leaves a half store.
mv -T "$work/store" "$store"
echo "$store"
