# SPDX-License-Identifier: ISC
# 32-bit big-endian MIPS Linux with Debian's cross compiler. An integrator's
# own toolchain needs only a file like this one: compilers, where the target's
# libraries live, and how to run a target binary here (for the tests only).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(ZANDREL_TARGET_PREFIX /usr/mips-linux-gnu)
find_program(CMAKE_C_COMPILER mips-linux-gnu-gcc)
find_program(CMAKE_CXX_COMPILER mips-linux-gnu-g++)
if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "mips-linux-gnu-gcc/g++ not found: apt-get install "
                      "g++-mips-linux-gnu")
endif()

set(CMAKE_FIND_ROOT_PATH ${ZANDREL_TARGET_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Only the tests run target binaries here: without qemu the build goes on,
# and a build with the tests stops saying that the emulator is missing.
find_program(ZANDREL_QEMU qemu-mips)
if(ZANDREL_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZANDREL_QEMU} -L ${ZANDREL_TARGET_PREFIX})
endif()
