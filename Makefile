# Thin wrapper over CMake. `make demo` and `make test` do all set-up on a fresh Debian machine.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build player demo test sanitize check soak bench clean install package

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The demo needs the player only: no tests, tools or benchmarks.
player: configure
	cmake --build $(BUILD) -j $(JOBS) --target ferrowane

demo: player
	bash scripts/demo.sh $(BUILD)

test: build
	bash scripts/run-tests.sh $(BUILD)

# The whole suite again, built with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer
# in its own build directory (run-time options: tests/CMakeLists.txt; suppressions: tests/sanitizers).
ASAN_BUILD ?= build-asan
sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DFERROWANE_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	bash scripts/run-tests.sh $(ASAN_BUILD)

# The quick suite, the sanitizer suite, then every fuzz target for 30 s: what CI runs.
check:
	$(MAKE) test
	$(MAKE) sanitize
	$(MAKE) fuzz FUZZ_SECONDS=30

# Renders the soak performance for SOAK_MINUTES minutes (30 by default) and fails when memory,
# file descriptors or GL objects grow after the first minute. Not part of check.
soak: configure
	cmake --build $(BUILD) -j $(JOBS) --target ferrowane ferrowane-script ferrowane-scene
	bash tests/soak/soak.sh $(BUILD)

bench: build
	bash scripts/run-benchmarks.sh $(BUILD)

# Fuzzing: every input reader under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer,
# in its own clang build directory, each for FUZZ_SECONDS; fails on any finding (fuzz/README.md).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz: deps
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Installs the player, the tools, their data, manual pages and bash completion under PREFIX
# (the tree can be moved afterwards: the programs find their data from where they run).
PREFIX ?= /usr/local
INSTALLED = ferrowane ferrowane-script ferrowane-scene ferrowane-fx man
install: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED)
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, build/ferrowane_VERSION_ARCH.deb (dependencies declared; dpkg -i installs
# it under /usr).
package: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(INSTALLED)
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
