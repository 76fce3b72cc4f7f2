# Two entry points for a fresh Debian 12 machine:
#   make run   - install what is missing, build, start the player
#   make test  - install what is missing, build, run every test
#   make windows       - cross-build sorvanta.exe and gather it with every
#                        library it loads (build-windows/sorvanta-windows-x86_64/
#                        and .zip); the first run builds the Windows libraries
#   make windows-test  - that program under Wine, played and checked
# SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer
# (into build-sanitize/ so it never mixes with the normal build). Every
# program of that build carries its sanitizer options and leak suppressions
# (cmake/SanitizerDefaults.cpp): any report fails the
# test that ran it, also when the tests start the player themselves.

BUILD_DIR ?= build
BENCH_DIR ?= build-bench
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# One test more than processors: the Windows test's cross build runs beside
# the others at the lowest priority, and most tests wait on real time.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 1 )))
CMAKE_FLAGS ?=
ifeq ($(SANITIZE),1)
BUILD_DIR := build-sanitize
CMAKE_FLAGS += -DSORVANTA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
endif

.PHONY: all deps build run test bench clean windows windows-test

all: build

deps:
	@scripts/install-deps.sh

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/app/sorvanta

test: build
	@scripts/windows/deps-tree.sh --status
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300

# Benchmarks are left out of the normal build to keep `make test` short:
# they build into a directory of their own, so build/ never has them on.
bench: deps
	cmake -S . -B $(BENCH_DIR) -DSORVANTA_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	scripts/run-benchmarks.sh $(BENCH_DIR)

# Windows, cross-built here (scripts/windows/; README "Windows").
WINDOWS_DIR ?= build-windows

windows: deps
	scripts/windows/make-windows.sh $(WINDOWS_DIR)

windows-test: windows
	scripts/windows/wine-test.sh $(WINDOWS_DIR)

clean:
	rm -rf build build-sanitize $(BENCH_DIR) $(WINDOWS_DIR)
