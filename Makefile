# SPDX-License-Identifier: ISC
# The two commands that do everything on a fresh Debian machine:
#   make run ARGS="--port 7007 --plus"   build and run the responder
#   make test                            build and pass every test leg
ARGS ?=
JOBS ?= $(shell nproc)
# The CPU families of targets/families.ini; the static ones each with a
# musl sysroot of its own.
FAMILIES := $(shell scripts/targets.sh families)
MUSL_TARGETS := $(shell scripts/targets.sh families static=yes)
STATIC_LEGS = $(MUSL_TARGETS:%=test-%-static)
# The CPU families with a gateway leg beside big-endian MIPS.
GATEWAY_FAMILIES = $(filter-out mips,$(FAMILIES))
# One leg: configure, build and test its preset.
leg = cmake --preset $(1) && cmake --build --preset $(1) && ctest --preset $(1)
# The workflow presets build with as many jobs.
export CMAKE_BUILD_PARALLEL_LEVEL = $(JOBS)
# The legs of make test, each a build folder and a test preset of its own:
# the native ones, and those whose tests wait on an emulator (all but
# x86_64's static one, which is light enough to run beside them).
NATIVE_LEGS = host sanitize
EMULATED_LEGS = mips-glibc $(STATIC_LEGS:test-%=%)
LEGS = $(NATIVE_LEGS) $(EMULATED_LEGS)
# make test builds every leg first, BUILD_LEGS at a time, and only then runs
# the timed tests, up to TEST_JOBS at once in each leg: they mostly wait on
# a hold or an emulator, and a compiler beside them would stretch their
# one-second holds past what they accept. The native legs, whose sanitized
# responders are heavy to start, run one after the other; then the
# emulated legs, EMULATED_AT_ONCE side by side. The fuzzers, which keep
# every core busy, come last and alone.
BUILD_LEGS ?= 3
# The gateway families whose guests run side by side: each boots a guest per
# group under full emulation, whose clock keeps time only while the host has
# a core for it (on two busy cores, four families at once failed their
# holds).
GATEWAY_AT_ONCE ?= $(shell echo $$(( $(JOBS) > 3 ? $(JOBS) / 2 : 1 )))
EMULATED_AT_ONCE ?= 5
TEST_JOBS ?= 12

.PHONY: run build test test-host test-mips-glibc test-sanitize $(STATIC_LEGS) \
	test-static host-reference test-fresh deb ipk bench format clean \
	$(LEGS:%=build-%) $(LEGS:%=check-%) check-fuzz \
	test-gateway gateway-mips $(GATEWAY_FAMILIES:%=gateway-%) \
	$(MUSL_TARGETS:%=sysroot-%)

# The responder alone, configured without the tests, so running it needs
# nothing but a compiler and CMake.
run: build
	./build/run/zandrel $(ARGS)

build:
	scripts/install-deps.sh build
	cmake --preset run
	cmake --build build/run -j $(JOBS) --target zandrel

# Every leg built, then their tests side by side (a static leg compares its
# wire bytes with the host build's), then the fuzzers. A failing leg's
# output comes whole, not mixed with the others' (--output-sync).
test:
	scripts/install-deps.sh test
	scripts/check-format.sh
	$(MAKE) -j $(BUILD_LEGS) --output-sync=target $(LEGS:%=build-%)
	$(MAKE) $(NATIVE_LEGS:%=check-%)
	$(MAKE) -j $(EMULATED_AT_ONCE) --output-sync=target $(EMULATED_LEGS:%=check-%)
	$(MAKE) check-fuzz

# The leg's name from the target's, as a static leg's rule below has a stem
# of its own.
$(LEGS:%=build-%): build-%:
	cmake --preset $(@:build-%=%)
	cmake --build --preset $(@:build-%=%)

$(STATIC_LEGS:test-%=build-%): build-%-static: sysroot-%

$(LEGS:%=check-%): check-%:
	ctest --preset $* -j $(TEST_JOBS) -E '^fuzz\.'

check-fuzz:
	ctest --preset sanitize -j $(JOBS) -R '^fuzz\.'

# Each leg is its preset: configure, build, test.
test-host test-mips-glibc test-sanitize: test-%:
	$(call leg,$*)

# The static legs compare their wire bytes with the host build's, and run
# at once: each waits mostly on its emulator.
test-static: host-reference
	$(MAKE) -j 4 --output-sync=target $(STATIC_LEGS)

host-reference:
	cmake --preset host
	cmake --build --preset host -j $(JOBS) --target zandrel

$(STATIC_LEGS): test-%-static: sysroot-%
	$(call leg,$*-static)

# A static target's musl sysroot, built once into /var/cache/zandrel-musl or
# found there, and linked as build/musl/TARGET, where its presets look.
$(MUSL_TARGETS:%=sysroot-%): sysroot-%:
	scripts/build-musl.sh $* build/musl/$*

# The two commands on a fresh minimal Debian 12 root, then the package built
# there installed and started under a booted systemd (see tests/fresh/).
test-fresh:
	scripts/install-deps.sh fresh
	tests/fresh/fresh_machine.sh build/fresh
	tests/fresh/systemd_service.sh build/fresh/zandrel.deb

# The target builds on a real kernel of each CPU family under qemu-system-*,
# over a virtual wire (see tests/gateway/): big-endian MIPS with both builds
# and its kernels, then every other family with its static build, side by
# side. The kernels are cached in /var/cache/zandrel-gateway
# (ZANDREL_GATEWAY_CACHE). They are built first, one family after another
# with every core, so that no compiler runs beside the guests' one-second
# holds.
test-gateway:
	scripts/install-deps.sh gateway
	$(MAKE) $(MUSL_TARGETS:%=sysroot-%)
	cmake --preset mips-glibc && \
	  cmake --build --preset mips-glibc -j $(JOBS) --target zandrel
	for target in $(MUSL_TARGETS); do \
	  cmake --preset $$target-static && \
	  cmake --build --preset $$target-static -j $(JOBS) --target zandrel \
	    zandrel-probe || exit 1; \
	done
	for family in mips $(GATEWAY_FAMILIES); do \
	  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL JOBS=$(JOBS) \
	    tests/gateway/build_kernel.sh $$family >/dev/null || exit 1; \
	done
	$(MAKE) -j $(GATEWAY_AT_ONCE) --output-sync=target gateway-mips \
	  $(GATEWAY_FAMILIES:%=gateway-%)

gateway-mips:
	tests/gateway/run.sh build/gateway

$(GATEWAY_FAMILIES:%=gateway-%): gateway-%:
	tests/gateway/run.sh build/gateway-$* $*

# The Debian package, with the unit, its user and its report file:
# build/deb/zandrel_VERSION_ARCH.deb, dated as the ipk is
# (scripts/source-date-epoch.sh), so one commit gives the same package.
deb:
	scripts/install-deps.sh deb
	cmake --preset deb
	cmake --build build/deb -j $(JOBS)
	cd build/deb && SOURCE_DATE_EPOCH=$$(../../scripts/source-date-epoch.sh ../..) \
	  cpack -G DEB

# The OpenWrt packages of the static binaries, one for each OpenWrt label
# that a family's binaries fit (targets/openwrt-architectures.tsv):
# build/FAMILY-static/zandrel_VERSION_LABEL.ipk; then every label that none
# fits, with the reason.
ipk:
	scripts/install-deps.sh ipk
	$(MAKE) $(MUSL_TARGETS:%=sysroot-%)
	for family in $(MUSL_TARGETS); do \
	  cmake --preset $$family-static && \
	  cmake --build --preset $$family-static -j $(JOBS) --target ipk || exit 1; \
	done
	python3 scripts/build-ipk.py --unserved

# Builds both binaries and prints the cost and precision table, then the
# reflector's table beside a plain C reflector and a spinning echo.
bench:
	scripts/install-deps.sh test
	cmake --preset host && cmake --build --preset host -j $(JOBS) --target zandrel \
		zandrel_seccomp_refused_shim
	cmake --preset mips-glibc && \
	  cmake --build --preset mips-glibc -j $(JOBS) --target zandrel
	PYTHONPATH=tests/lib \
	ZANDREL_SECCOMP_REFUSED_SHIM=build/host/tests/libzandrel_seccomp_refused_shim.so \
		python3 bench/bench.py build/host/zandrel build/mips-glibc/zandrel
	PYTHONPATH=tests/lib python3 bench/stamp_bench.py build/host/zandrel

format:
	scripts/check-format.sh --fix

clean:
	rm -rf build
