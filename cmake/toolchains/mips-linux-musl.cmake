# SPDX-License-Identifier: ISC
# 32-bit big-endian MIPS Linux, linked statically against musl (the rest in
# musl-static.cmake).
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_C_COMPILER mips-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mips-linux-gnu-g++)
set(ZANDREL_MUSL_TARGET mips)
set(ZANDREL_QEMU qemu-mips)
include(${CMAKE_CURRENT_LIST_DIR}/musl-static.cmake)
