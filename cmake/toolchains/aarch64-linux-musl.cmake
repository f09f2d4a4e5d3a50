# SPDX-License-Identifier: ISC
# The aarch64 family of targets/families.ini, linked statically against musl
# (the rest in musl-static.cmake).
set(ZANDREL_FAMILY aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/musl-static.cmake)
