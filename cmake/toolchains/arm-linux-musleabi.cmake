# SPDX-License-Identifier: ISC
# 32-bit ARM EABI Linux with soft floating point, linked statically against
# musl: Debian's armel cross compiler over the musl sysroot that
# scripts/build-musl.sh arm installs.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(ZANDREL_MUSL_TARGET arm)
set(ZANDREL_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/musl-static.cmake)
