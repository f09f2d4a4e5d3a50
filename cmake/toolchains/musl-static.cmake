# SPDX-License-Identifier: ISC
# What every musl toolchain file shares, included by each after it names its
# family (ZANDREL_FAMILY, a section of targets/families.ini): the family's
# row gives Debian's cross compiler and the emulator of its tests, over the
# musl sysroot that scripts/build-musl.sh installs, made the compiler's C
# library by the sysroot's specs file. The binaries need nothing of the
# device but its kernel.
include(${CMAKE_CURRENT_LIST_DIR}/../families.cmake)
zandrel_family_field(${ZANDREL_FAMILY} cross zandrel_cross)
if(NOT zandrel_cross)
  message(FATAL_ERROR "No family ${ZANDREL_FAMILY} in targets/families.ini")
endif()
zandrel_family_field(${ZANDREL_FAMILY} emulator zandrel_emulator)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ZANDREL_FAMILY})
set(CMAKE_C_COMPILER ${zandrel_cross}gcc)
set(CMAKE_CXX_COMPILER ${zandrel_cross}g++)

# make sysroot-FAMILY links it as build/musl/FAMILY in the sources.
get_filename_component(zandrel_default_sysroot
  ${CMAKE_CURRENT_LIST_DIR}/../../build/musl/${ZANDREL_FAMILY} ABSOLUTE)
set(ZANDREL_MUSL_SYSROOT ${zandrel_default_sysroot} CACHE PATH
    "The musl sysroot that scripts/build-musl.sh ${ZANDREL_FAMILY} prints")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZANDREL_MUSL_SYSROOT
     ZANDREL_FAMILY)
if(NOT EXISTS "${ZANDREL_MUSL_SYSROOT}/zandrel-musl.specs")
  message(FATAL_ERROR "No musl sysroot in \"${ZANDREL_MUSL_SYSROOT}\": run "
                      "scripts/build-musl.sh ${ZANDREL_FAMILY} "
                      "build/musl/${ZANDREL_FAMILY} first, or set "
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
# host's C libraries can be reached. A family without an emulator runs its
# tests natively.
if(zandrel_emulator)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${zandrel_emulator} -L ${ZANDREL_MUSL_SYSROOT})
endif()
