# SPDX-License-Identifier: ISC
# 64-bit ARM Linux, linked statically against musl: Debian's cross compiler
# over the musl sysroot that scripts/build-musl.sh aarch64 installs.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(ZANDREL_MUSL_TARGET aarch64)
set(ZANDREL_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/musl-static.cmake)
