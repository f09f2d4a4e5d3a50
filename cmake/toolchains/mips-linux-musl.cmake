# SPDX-License-Identifier: ISC
# 32-bit big-endian MIPS Linux, linked statically against musl: Debian's
# cross compiler over the musl sysroot that scripts/build-musl.sh mips
# installs. The binaries need nothing of the device but its kernel.
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_C_COMPILER mips-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mips-linux-gnu-g++)
set(ZANDREL_MUSL_TARGET mips)
set(ZANDREL_MUSL_QEMU qemu-mips)
include(${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake)
