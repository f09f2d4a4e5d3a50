# SPDX-License-Identifier: ISC
# Stand-in of OpenWrt's cmake.mk: configures with CMAKE_OPTIONS (here with
# the host's compiler, the target's in a real tree) and installs into
# PKG_INSTALL_DIR with the prefix /usr.
PKG_INSTALL:=1
define Build/Configure/Default
	cmake -S $(PKG_BUILD_DIR) -B $(PKG_BUILD_DIR)/build \
		-DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_OPTIONS) >/dev/null
endef
define Build/Compile/Default
	cmake --build $(PKG_BUILD_DIR)/build -j 4 >/dev/null
endef
define Build/Install/Default
	DESTDIR=$(PKG_INSTALL_DIR) cmake --install $(PKG_BUILD_DIR)/build >/dev/null
endef
