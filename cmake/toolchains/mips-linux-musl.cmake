# SPDX-License-Identifier: ISC
# 32-bit big-endian MIPS Linux, linked statically against musl: Debian's
# cross compiler over a musl sysroot that scripts/build-musl.sh builds once
# and caches. The binaries need nothing of the device but its kernel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

find_program(CMAKE_C_COMPILER mips-linux-gnu-gcc)
find_program(CMAKE_CXX_COMPILER mips-linux-gnu-g++)
if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "mips-linux-gnu-gcc/g++ not found: apt-get install "
                      "g++-mips-linux-gnu")
endif()

# The sysroot may be given; otherwise the script finds it in its cache, or
# builds it there, at every configuration, so that a new musl source or
# compiler is picked up. try_compile projects get the one found.
set(ZANDREL_MUSL_ROOT "" CACHE PATH
    "A musl sysroot for MIPS with its driver file (empty: scripts/build-musl.sh)")
if(ZANDREL_MUSL_ROOT)
  set(ZANDREL_MUSL_SYSROOT ${ZANDREL_MUSL_ROOT})
elseif(NOT DEFINED ZANDREL_MUSL_SYSROOT)
  execute_process(
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../../scripts/build-musl.sh
    OUTPUT_VARIABLE ZANDREL_MUSL_SYSROOT OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE ZANDREL_MUSL_STATUS)
  if(NOT ZANDREL_MUSL_STATUS EQUAL 0)
    message(FATAL_ERROR "no musl sysroot: scripts/build-musl.sh failed")
  endif()
endif()
if(NOT EXISTS ${ZANDREL_MUSL_SYSROOT}/zandrel-musl.driver)
  message(FATAL_ERROR "no zandrel-musl.driver in ${ZANDREL_MUSL_SYSROOT}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZANDREL_MUSL_SYSROOT
     ZANDREL_TESTS)

# The driver file puts musl's headers, start files and libc.a in place of
# glibc's and links statically; the C++ library's headers are left out by
# the build. The flags name a file of the build tree that includes it, so
# that the cached flags stay right when another sysroot is found.
set(ZANDREL_MUSL_DRIVER_FLAGS -specs=${CMAKE_BINARY_DIR}/zandrel-musl.driver)
file(WRITE ${CMAKE_BINARY_DIR}/zandrel-musl.driver
     "%include <${ZANDREL_MUSL_SYSROOT}/zandrel-musl.driver>\n")
set(CMAKE_C_FLAGS_INIT ${ZANDREL_MUSL_DRIVER_FLAGS})
set(CMAKE_CXX_FLAGS_INIT ${ZANDREL_MUSL_DRIVER_FLAGS})
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_FIND_ROOT_PATH ${ZANDREL_MUSL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ZANDREL_STATIC ON)
# musl has no checked variants of its calls: _FORTIFY_SOURCE would change
# nothing, so the build does not claim it.
set(ZANDREL_FORTIFY OFF CACHE BOOL "Build with _FORTIFY_SOURCE=2")

# The tests run the binaries under the emulator with an empty root, so that
# nothing of the host's C libraries can be reached; plain configuration
# needs no emulator.
if(ZANDREL_TESTS OR NOT DEFINED ZANDREL_TESTS)
  find_program(ZANDREL_QEMU qemu-mips)
  if(NOT ZANDREL_QEMU)
    message(FATAL_ERROR "qemu-mips not found: apt-get install qemu-user")
  endif()
  set(ZANDREL_EMPTY_ROOT ${CMAKE_BINARY_DIR}/empty-root)
  file(MAKE_DIRECTORY ${ZANDREL_EMPTY_ROOT})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZANDREL_QEMU} -L ${ZANDREL_EMPTY_ROOT})
endif()
