# Thin wrapper over CMake. `make test` builds and runs every test;
# `make play` builds, starts a local server and opens a client on it.
BUILD ?= build
PORT ?= 5000
BOTS ?= 0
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

# Runs the server on $(PORT) with var/ as its working directory. The port and
# the address friends connect to come first, before the build's output.
server:
	@tools/play.sh --solo-annuncio --porta $(PORT)
	@$(MAKE) --no-print-directory build
	mkdir -p var
	cd var && exec ../$(BUILD)/bin/server $(PORT)

# A local server on a free port (or PORT= when given), $(BOTS) bots and a
# client; the address line comes first, then the build. The build is a make of
# its own, named plainly so that `make -n play` only shows what it would run.
PLAY_PORT = $(if $(filter command line environment,$(origin PORT)),--porta $(PORT))
PLAY_BUILD = env -u MAKEFLAGS -u MFLAGS make --no-print-directory -C $(CURDIR) build BUILD=$(BUILD) JOBS=$(JOBS) CMAKE_FLAGS='$(CMAKE_FLAGS)'
play:
	@tools/play.sh $(PLAY_PORT) --costruisci "$(PLAY_BUILD)" $(BUILD)/bin $(BOTS)

bench: build
	@bench/run.sh $(BUILD)/bin

clean:
	rm -rf $(BUILD)
