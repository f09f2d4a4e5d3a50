#!/bin/sh
# SPDX-License-Identifier: ISC
# Builds musl for 32-bit big-endian MIPS from Debian's musl source package
# with Debian's cross compiler, once for each source version, compiler and
# set of flags, and prints the directory that holds it (a sysroot with
# usr/include and usr/lib). A build that finds it cached prints it at once.
#   build-musl.sh [CACHE]   CACHE defaults to /var/cache/zandrel-musl
# The source needs a deb-src entry: scripts/install-deps.sh test adds one.
set -eu
cache=${1:-/var/cache/zandrel-musl}
cross=mips-linux-gnu-
cflags="-Os -pipe"
configure_flags="--target=mips-linux-gnu --prefix=/usr --disable-shared"

command -v "${cross}gcc" >/dev/null 2>&1 || {
  echo "build-musl: ${cross}gcc not found (Debian package gcc-mips-linux-gnu)" >&2
  exit 1
}
# The .dsc that apt would fetch names the exact version, without fetching it.
dsc=$(apt-get source --print-uris musl 2>/dev/null |
  sed -n "s/^'[^']*' \(musl_[^ ]*\.dsc\) .*/\1/p")
[ -n "$dsc" ] || {
  echo "build-musl: apt finds no musl source package; run scripts/install-deps.sh test as root" >&2
  exit 1
}
version=${dsc#musl_}
version=${version%.dsc}
compiler=$("${cross}gcc" --version | head -n 1)
# This script is part of the key too: it writes the driver file.
script=$(sha256sum <"$0")
hash=$(printf '%s\n' "$version" "$compiler" "$cflags" "$configure_flags" "$script" |
  sha256sum | cut -c 1-16)
root=$cache/$version-$hash
if [ -f "$root/zandrel-musl.driver" ]; then
  echo "$root"
  exit 0
fi

# Built aside and renamed into place, so that builds racing for the same key
# never see half a library: the first rename wins, the others use its result.
mkdir -p "$cache"
work=$(mktemp -d "$cache/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/log
echo "build-musl: building musl $version for MIPS into $root" >&2
(
  cd "$work"
  apt-get source --only-source musl="$version"
  cd "musl-${version%-*}"
  CC="${cross}gcc" CFLAGS="$cflags" ./configure $configure_flags
  make -j "$(nproc)"
  make install DESTDIR="$work/root"
) >"$log" 2>&1 || {
  tail -n 30 "$log" >&2
  echo "build-musl: the musl build failed (above, the end of its log)" >&2
  exit 1
}
printf '%s\n' "$version" "$compiler" "$cflags" "$configure_flags" \
  >"$work/root/zandrel-musl.key"
# The cross compiler looks for glibc's headers and libraries in its own
# directories whatever the sysroot says; this file of driver rules puts
# musl's in their place and links statically without a loader. include%s
# and .%s are the compiler's own headers and libgcc.
cat >"$work/root/zandrel-musl.driver" <<EOF
%rename cpp_options old_cpp_options
*cpp_options:
-nostdinc -isystem $root/usr/include -isystem include%s %(old_cpp_options)

*cc1:
%(cc1_cpu) -nostdinc -isystem $root/usr/include -isystem include%s

*link_libgcc:
-L$root/usr/lib -L .%s

*libgcc:
libgcc.a%s %:if-exists(libgcc_eh.a%s)

*startfile:
$root/usr/lib/crt1.o $root/usr/lib/crti.o crtbeginT.o%s

*endfile:
crtend.o%s $root/usr/lib/crtn.o

*link:
-nostdlib -static --build-id --as-needed %{EB} %{EL} -melf32btsmip

EOF
mv -T "$work/root" "$root" 2>/dev/null || [ -f "$root/zandrel-musl.driver" ] || {
  echo "build-musl: cannot move the build to $root" >&2
  exit 1
}
echo "$root"
