# SPDX-License-Identifier: ISC
# Stand-in of OpenWrt's package.mk: BuildPackage prepares, configures,
# builds and installs as the tree does, runs the package's install step
# into the package's root, and writes what the tree would put in the
# package's control file. The package's name must be its directory's.
PKG_BUILD_DIR:=$(BUILD_DIR)/$(PKG_NAME)-$(PKG_VERSION)
PKG_INSTALL_DIR:=$(PKG_BUILD_DIR)/ipkg-install
PKG_ROOT:=$(BUILD_DIR)/root-$(PKG_NAME)

define BuildPackage
$(if $(filter $(1),$(notdir $(CURDIR))),,$(error the package $(1) is in $(notdir $(CURDIR))/))
$(eval $(Package/$(1)))
compile:
	rm -rf $(PKG_BUILD_DIR) $(PKG_ROOT)
	$(call Build/Prepare)
	$(call Build/Configure/Default)
	$(call Build/Compile/Default)
	$(call Build/Install/Default)
	$(INSTALL_DIR) $(PKG_ROOT)
	$(call Package/$(1)/install,$(PKG_ROOT))
	printf '%s\n' "Package: $(1)" "Version: $(PKG_VERSION)-r$(PKG_RELEASE)" \
		"Depends: $(strip libc $(DEPENDS))" "Require-User: $(USERID)" \
		"SourceDateEpoch: $(PKG_SOURCE_DATE_EPOCH)" >$(BUILD_DIR)/control
	printf '%s\n' $(PKG_FILE_DEPENDS) >$(BUILD_DIR)/file-depends
	printf '%s\n' '$(strip $(Package/$(1)/conffiles))' >$(BUILD_DIR)/conffiles
endef
