# SPDX-License-Identifier: ISC
# 32-bit big-endian MIPS Linux, linked statically against musl: Debian's
# cross compiler over the musl sysroot that scripts/build-musl.sh mips
# installs, made the compiler's C library by the sysroot's specs file. The
# binaries need nothing of the device but its kernel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_C_COMPILER mips-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mips-linux-gnu-g++)

set(ZANDREL_MUSL_SYSROOT "" CACHE PATH
    "The musl sysroot that scripts/build-musl.sh mips prints")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZANDREL_MUSL_SYSROOT)
if(NOT EXISTS "${ZANDREL_MUSL_SYSROOT}/zandrel-musl.specs")
  message(FATAL_ERROR "No musl sysroot in \"${ZANDREL_MUSL_SYSROOT}\": run "
                      "scripts/build-musl.sh mips build/musl/mips first, or "
                      "set ZANDREL_MUSL_SYSROOT to the directory it prints.")
endif()
set(CMAKE_C_FLAGS_INIT -specs=${ZANDREL_MUSL_SYSROOT}/zandrel-musl.specs)
set(CMAKE_CXX_FLAGS_INIT -specs=${ZANDREL_MUSL_SYSROOT}/zandrel-musl.specs)
# The sysroot holds libc.a alone: every link is static, the compiler checks'
# too.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_FIND_ROOT_PATH ${ZANDREL_MUSL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The sysroot has no loader and no shared library: under it nothing of the
# host's C libraries can be reached.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mips -L ${ZANDREL_MUSL_SYSROOT})
