# The two commands that do everything on a fresh Debian machine:
#   make run ARGS="--port 7007 --plus"   build and run the responder
#   make test                            build and pass every test leg
ARGS ?=
JOBS ?= $(shell nproc)

.PHONY: run build test test-host test-mips test-sanitize bench format clean

run: build
	./build/host/zandrel $(ARGS)

build:
	scripts/install-deps.sh build
	cmake --preset host
	cmake --build --preset host -j $(JOBS) --target zandrel

# The three legs run one after another; inside each, ctest runs its cases in
# parallel.
test:
	scripts/install-deps.sh test
	scripts/check-format.sh
	$(MAKE) test-host test-mips test-sanitize

test-host test-mips test-sanitize: test-%:
	cmake --preset $*
	cmake --build --preset $* -j $(JOBS)
	ctest --preset $*

# Builds both binaries and prints the cost and precision table.
bench:
	scripts/install-deps.sh test
	cmake --preset host && cmake --build --preset host -j $(JOBS) --target zandrel
	cmake --preset mips && cmake --build --preset mips -j $(JOBS) --target zandrel
	python3 bench/bench.py build/host/zandrel build/mips/zandrel

format:
	clang-format -i $$(git ls-files '*.cc' '*.h')

clean:
	rm -rf build
