# SPDX-License-Identifier: ISC
# What every musl toolchain file shares, included by each after it names its
# target (ZANDREL_MUSL_TARGET, as scripts/build-musl.sh takes it), processor,
# compilers and emulator (ZANDREL_QEMU): Debian's cross compiler over the
# musl sysroot that scripts/build-musl.sh installs, made the compiler's C
# library by the sysroot's specs file. The binaries need nothing of the
# device but its kernel.
set(CMAKE_SYSTEM_NAME Linux)

set(ZANDREL_MUSL_SYSROOT "" CACHE PATH
    "The musl sysroot that scripts/build-musl.sh ${ZANDREL_MUSL_TARGET} prints")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZANDREL_MUSL_SYSROOT)
if(NOT EXISTS "${ZANDREL_MUSL_SYSROOT}/zandrel-musl.specs")
  message(FATAL_ERROR "No musl sysroot in \"${ZANDREL_MUSL_SYSROOT}\": run "
                      "scripts/build-musl.sh ${ZANDREL_MUSL_TARGET} "
                      "build/musl/${ZANDREL_MUSL_TARGET} first, or set "
                      "ZANDREL_MUSL_SYSROOT to the directory it prints.")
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
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZANDREL_QEMU} -L ${ZANDREL_MUSL_SYSROOT})
