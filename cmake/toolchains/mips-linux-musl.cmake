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

# The sysroot may be given; otherwise the script builds or finds it.
set(ZANDREL_MUSL_ROOT "" CACHE PATH "A musl sysroot for MIPS (empty: built)")
if(NOT ZANDREL_MUSL_ROOT)
  execute_process(
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/../../scripts/build-musl.sh
    OUTPUT_VARIABLE ZANDREL_MUSL_BUILT OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE ZANDREL_MUSL_STATUS)
  if(NOT ZANDREL_MUSL_STATUS EQUAL 0)
    message(FATAL_ERROR "no musl sysroot: scripts/build-musl.sh failed")
  endif()
  set(ZANDREL_MUSL_ROOT ${ZANDREL_MUSL_BUILT} CACHE PATH
      "A musl sysroot for MIPS (empty: built)" FORCE)
endif()
# try_compile projects read this file again: hand them the sysroot found.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZANDREL_MUSL_ROOT ZANDREL_TESTS)

# The specs put musl's headers, start files and libc.a in place of glibc's
# and link statically; the C++ library's headers are left out by the build.
set(ZANDREL_MUSL_SPECS -specs=${ZANDREL_MUSL_ROOT}/zandrel-musl.specs)
set(CMAKE_C_FLAGS_INIT ${ZANDREL_MUSL_SPECS})
set(CMAKE_CXX_FLAGS_INIT ${ZANDREL_MUSL_SPECS})
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_FIND_ROOT_PATH ${ZANDREL_MUSL_ROOT})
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
