# SPDX-License-Identifier: ISC
# The mipsel family of targets/families.ini, linked statically against musl
# (the rest in musl-static.cmake).
set(ZANDREL_FAMILY mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/musl-static.cmake)
