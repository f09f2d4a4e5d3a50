#!/bin/sh
# SPDX-License-Identifier: ISC
# The static targets' C library, a step before configuring: builds musl from
# Debian's musl source package with Debian's cross compiler, once for each
# target, source version, compiler and set of flags, into a sysroot (usr/include,
# usr/lib) with a GCC specs file, zandrel-musl.specs, that makes the compiler
# use it. It prints the sysroot's directory; given LINK, it also points that
# symbolic link at it, which the static presets read. A sysroot already in
# the cache is printed at once, without apt-get or a build.
#   build-musl.sh TARGET [LINK]   e.g. build-musl.sh mips build/musl/mips
# ZANDREL_MUSL_CACHE names the cache (default /var/cache/zandrel-musl). The
# source needs a deb-src entry: scripts/install-deps.sh test adds one.
set -eu
target=${1:-}
link=${2:-}
cache=${ZANDREL_MUSL_CACHE:-/var/cache/zandrel-musl}
# Each target's row in targets/families.ini: Debian's cross compiler, the
# linker emulation of its static executables, musl's own assembly files
# left out for its C ones, and the flags that keep code to the general
# registers. With those, every C file of musl that needs no floating point
# is built again with the general registers only, so that the probe's
# resolver and string code hold no FP or SIMD instruction either.
field() { "$(dirname "$0")/targets.sh" field "$target" "$1"; }
if [ -z "$target" ] || ! cross=$(field cross 2>/dev/null) ||
  [ "$(field static)" != yes ]; then
  echo "usage: build-musl.sh TARGET [LINK], TARGET one of:" \
    $("$(dirname "$0")/targets.sh" families static=yes) >&2
  exit 2
fi
emulation=$(field musl_emulation)
generic=$(field musl_generic)
general=$(field general_regs)
cflags="-Os -pipe"
configure_flags="--target=${cross%-} --prefix=/usr --disable-shared"

command -v "${cross}gcc" >/dev/null 2>&1 || {
  echo "build-musl: ${cross}gcc not found (Debian package gcc-${cross%-})" >&2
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
# This script is part of the key too: it writes the specs file.
script=$(sha256sum <"$0")
hash=$(printf '%s\n' "$target" "$version" "$compiler" "$cflags" \
  "$configure_flags" "$generic" "$general" "$script" | sha256sum | cut -c 1-16)
root=$cache/$target-$version-$hash

# Points LINK at the sysroot by a rename, so that a build reading it never
# finds it missing.
finish() {
  if [ -n "$link" ]; then
    mkdir -p "$(dirname "$link")"
    ln -s "$root" "$link.new.$$"
    mv -T "$link.new.$$" "$link"
  fi
  echo "$root"
  exit 0
}
[ ! -f "$root/zandrel-musl.specs" ] || finish

# Built aside and renamed into place, so that builds racing for the same key
# never see half a library: the first rename wins, the others use its result.
mkdir -p "$cache"
work=$(mktemp -d "$cache/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/log
echo "build-musl: building musl $version for $target into $root" >&2
(
  cd "$work"
  apt-get source --only-source musl="$version"
  cd "musl-${version%-*}"
  [ -z "$generic" ] || rm -- $generic
  CC="${cross}gcc" CFLAGS="$cflags" ./configure $configure_flags
  make -j "$(nproc)"
  if [ -n "$general" ]; then
    # A second build beside the first, out of its tree. The compiler refuses
    # the files that need the FP registers (math, fenv, float printing);
    # those keep their objects from the first build.
    src=$(pwd)
    mkdir ../general
    cd ../general
    CC="${cross}gcc" CFLAGS="$cflags $general" "$src/configure" $configure_flags
    make -k -j "$(nproc)" lib/libc.a || true
    # Copied, not preserved, times: newer than this build's headers.
    (cd "$src" && find obj -name '*.o' -o -name '*.lo') | while read -r object; do
      [ -f "$object" ] || cp "$src/$object" "$object"
    done
    make -j "$(nproc)"
  fi
  make install DESTDIR="$work/root"
) >"$log" 2>&1 || {
  tail -n 30 "$log" >&2
  echo "build-musl: the musl build failed (above, the end of its log)" >&2
  exit 1
}
printf '%s\n' "$target" "$version" "$compiler" "$cflags" "$configure_flags" \
  >"$work/root/zandrel-musl.key"
# The cross compiler looks for glibc's headers and libraries in its own
# directories whatever the sysroot says; these specs put musl's in their
# place and link statically without a loader. include%s and .%s are the
# compiler's own headers and libgcc.
cat >"$work/root/zandrel-musl.specs" <<SPECS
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
-nostdlib -static --build-id --as-needed %{EB} %{EL} -m$emulation

SPECS
mv -T "$work/root" "$root" 2>/dev/null || [ -f "$root/zandrel-musl.specs" ] || {
  echo "build-musl: cannot move the build to $root" >&2
  exit 1
}
finish
