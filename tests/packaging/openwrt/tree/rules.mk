# SPDX-License-Identifier: ISC
# Stand-in of an OpenWrt tree's rules.mk: the directories and install
# commands a package's Makefile uses, with OpenWrt's modes.
INCLUDE_DIR:=$(TOPDIR)/include
BUILD_DIR:=$(TOPDIR)/build_dir
INSTALL_DIR:=install -d -m0755
INSTALL_BIN:=install -m0755
INSTALL_DATA:=install -m0644
INSTALL_CONF:=install -m0600
CP:=cp -fpR
