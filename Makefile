# Thin wrapper over CMake. `make test` builds and runs every test;
# `make play` builds, starts a local server and opens a client on it
# (`make play CLIENT=tesoro` opens the full-screen one).
BUILD ?= build
PORT ?= 5000
BOTS ?= 0
CLIENT ?= client
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build test test-fast server play bench clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Every test, the slow time-out match included.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Every test but the ones labelled slow.
test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE slow --timeout 300

# Runs the server on $(PORT) with var/ as its working directory.
server: build
	mkdir -p var
	cd var && exec ../$(BUILD)/bin/server $(PORT)

play: build
	@tools/play.sh $(BUILD)/bin $(BOTS) $(CLIENT)

bench: build
	@bench/run.sh $(BUILD)/bin

clean:
	rm -rf $(BUILD)
