# SPDX-License-Identifier: ISC
# The arm family of targets/families.ini, linked statically against musl
# (the rest in musl-static.cmake).
set(ZANDREL_FAMILY arm)
include(${CMAKE_CURRENT_LIST_DIR}/musl-static.cmake)
