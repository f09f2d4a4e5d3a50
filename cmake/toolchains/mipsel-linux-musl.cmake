# SPDX-License-Identifier: ISC
# 32-bit little-endian MIPS Linux, linked statically against musl: Debian's
# cross compiler over the musl sysroot that scripts/build-musl.sh mipsel
# installs.
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(ZANDREL_MUSL_TARGET mipsel)
set(ZANDREL_QEMU qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/musl-static.cmake)
