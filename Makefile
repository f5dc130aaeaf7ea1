# Thin front door; CMake does the building, scripts/ the set-up and the test runs.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600

.PHONY: all setup configure build run test test-page test-host test-e2e bench fuzz package format clean

all: build

setup:
	@./scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/tavrin-kelmire

# builds as its first suite, beside the page's checks (scripts/test.sh)
test: configure
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) ./scripts/test.sh all

test-page: setup
	@./scripts/test.sh page

test-host: build
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) ./scripts/test.sh host

test-e2e: build
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) ./scripts/test.sh e2e

bench: build
	@./scripts/bench.sh

# the archive tool's parsing under libFuzzer for FUZZ_SECONDS (make fuzz FUZZ_SECONDS=3600)
fuzz: setup
	@FUZZ_SECONDS=$(FUZZ_SECONDS) ./scripts/fuzz.sh

format: setup
	@./scripts/format.sh write

package: build
	@cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) dist
