# Thin wrapper over CMake. `make test` builds and runs every test;
# `make play` builds, starts a local server and opens a client on it
# (`make play CLIENT=tesoro` opens the full-screen one, `make play WEB=1`
# also starts the web page and prints its address; `make play WORLDS=3`
# starts three worlds, their list and tesoro on it, with WEB=1 the index of
# the worlds too). Both first install
# the Debian packages they need and the machine lacks
# (tools/setup/install-deps.sh).
BUILD ?= build
PORT ?= 5000
BOTS ?= 0
LIVELLO ?= facile
CLIENT ?= client
WEB ?= 0
WORLDS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DEPS = tools/setup/install-deps.sh

.PHONY: all build play-build deb test test-fast thread-safety server play bench install image clean deps-play deps-test tests-configured \
        format format-check lint

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

deps-play:
	@$(DEPS) play

deps-test:
	@$(DEPS) test

# A build first configured without GoogleTest (as `make play` on a fresh
# machine leaves it) is configured again, now that the packages are there.
tests-configured: deps-test
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	@[ -f $(BUILD)/CTestTestfile.cmake ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	@[ -f $(BUILD)/CTestTestfile.cmake ] || { echo "make: the tests are not configured in $(BUILD) (see the CMake messages above)" >&2; exit 1; }

# Every test, the slow time-out match included. The test profile installs
# what the tests need (sshd, chromium, debootstrap...); the last line names
# any test that was still skipped and the command that runs it.
SALTATI = tools/setup/saltati.sh $(BUILD)/Testing/make-test.log $(BUILD)
test: tests-configured
	cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 -O Testing/make-test.log; esito=$$?; \
	  cd $(CURDIR) && $(SALTATI); exit $$esito

# Every test but the ones labelled slow.
test-fast: tests-configured
	cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE slow --timeout 300 -O Testing/make-test.log; esito=$$?; \
	  cd $(CURDIR) && $(SALTATI); exit $$esito

# Builds every target with clang in a build of its own, with the lock
# annotations of server/lock.h checked (-Wthread-safety) and every finding
# an error. CMAKE_FLAGS applies here too.
TSA_BUILD ?= build-clang
thread-safety:
	@command -v clang++ >/dev/null || { echo "make: thread-safety needs clang++ (tools/setup/install-deps.sh ci installs it)" >&2; exit 1; }
	CXX=clang++ cmake -S . -B $(TSA_BUILD) -G Ninja -DTHREAD_SAFETY=ON $(CMAKE_FLAGS)
	cmake --build $(TSA_BUILD) -j $(JOBS)

# Only the programs a game needs: the server, the bot, the client chosen,
# classifica for the match history and, with WEB=1, the web page.
PLAY_TARGETS = server bot classifica $(PLAY_CLIENT) $(if $(filter 1,$(WEB)),tesoro-web)
# Only tesoro shows a world list.
PLAY_CLIENT = $(if $(WORLDS),tesoro,$(CLIENT))
play-build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target $(PLAY_TARGETS)

# Runs the server on $(PORT) with var/$(PORT)/ as its working directory. The
# port and the address friends connect to come first, before the build's
# output.
server:
	@tools/play.sh --solo-annuncio --porta $(PORT)
	@$(DEPS) play
	@$(MAKE) --no-print-directory play-build PLAY_TARGETS=server
	mkdir -p var/$(PORT)
	cd var/$(PORT) && exec $(abspath $(BUILD))/bin/server $(PORT)

# A local server on a free port (or PORT= when given), $(BOTS) bots of level
# $(LIVELLO) (facile, normale or esperto) and a client ($(CLIENT): client, or
# tesoro for the full-screen one). The address
# line comes first, then the packages and the build. The build is a make of
# its own, named plainly so that `make -n play` only shows what it would run.
# With WORLDS=N, N such servers (each with $(BOTS) bots), their world list and
# tesoro on it (tools/play-mondi.sh).
PLAY_PORT = $(if $(filter command line environment,$(origin PORT)),--porta $(PORT))
PLAY_BUILD = $(DEPS) play && env -u MAKEFLAGS -u MFLAGS make --no-print-directory -C $(CURDIR) play-build BUILD=$(BUILD) JOBS=$(JOBS) CLIENT=$(PLAY_CLIENT) WEB=$(WEB) CMAKE_FLAGS='$(CMAKE_FLAGS)'
play:
ifeq ($(WORLDS),)
	@tools/play.sh $(PLAY_PORT) --client $(CLIENT) --livello $(LIVELLO) $(if $(filter 1,$(WEB)),--web) --costruisci "$(PLAY_BUILD)" $(BUILD)/bin $(BOTS)
else
	@tools/play-mondi.sh --mondi $(WORLDS) --livello $(LIVELLO) $(if $(filter 1,$(WEB)),--web) --costruisci "$(PLAY_BUILD)" $(BUILD)/bin $(BOTS)
endif

bench: deps-test
	@$(MAKE) --no-print-directory build
	@bench/run.sh $(BUILD)/bin

# Installs the programs as tesoro-server, tesoro-client, tesoro-bot (and the
# others that exist), their manual pages and the service unit under PREFIX.
install: build
	cmake --install $(BUILD) --prefix $(abspath $(PREFIX))

# Debian packages, built with debhelper from a copy of this tree (debian/
# says what goes where) in $(BUILD)/deb/, where the .deb files land; nothing
# is written outside the build directory and nothing is downloaded. lintian
# then checks them: an error fails the target.
DEB_DIR = $(BUILD)/deb
deb:
	@$(DEPS) deb
	rm -rf $(DEB_DIR)
	mkdir -p $(DEB_DIR)/src
	tar -C $(CURDIR) --exclude=./.git --exclude='./build*' --exclude=./var --exclude='./$(BUILD)' -cf - . \
	    | tar -C $(DEB_DIR)/src -xf -
	cd $(DEB_DIR)/src && dpkg-buildpackage -b --no-sign -j$(JOBS)
	lintian --fail-on error --info $(DEB_DIR)/*.changes
	@ls $(DEB_DIR)/*.deb

# The OCI image localhost/tesoro:latest with every program (deploy/Containerfile),
# on Debian bookworm; IMAGE_BASE=locale builds it from a debootstrap root
# where no image registry can be reached (docs/kubernetes.md).
image: build
	deploy/image.sh $(BUILD)

clean:
	rm -rf $(BUILD)

# Style and analysis of the first-party sources (tracked files only, so no
# build directory is ever touched): `make format` rewrites them after
# .clang-format, `make format-check` lists those that differ and fails,
# `make lint` runs clang-tidy (.clang-tidy) on every file of the build's
# compile_commands.json and fails on any finding. Version 14 of the tools
# when installed: another version formats a little differently.
SOURCES = $(shell git ls-files -- $(foreach d,$(SOURCE_DIRS),'$(d)/*.cpp' '$(d)/*.h'))
SOURCE_DIRS = protocol storico server client tesoro web tools bench tests deploy
CLANG_FORMAT ?= $(shell command -v clang-format-14 || echo clang-format)
RUN_CLANG_TIDY ?= $(shell command -v run-clang-tidy-14 || echo run-clang-tidy)

format:
	$(CLANG_FORMAT) -i $(SOURCES)

format-check:
	@bad=$$(for f in $(SOURCES); do $(CLANG_FORMAT) --dry-run --Werror "$$f" 2>/dev/null || echo "  $$f"; done); \
	  [ -z "$$bad" ] || { echo "make: not formatted as .clang-format says (make format fixes them):"; echo "$$bad"; exit 1; }

lint: tests-configured
	@[ -f $(BUILD)/compile_commands.json ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	$(RUN_CLANG_TIDY) -quiet -p $(BUILD) -j $(JOBS) '^$(CURDIR)/(protocol|storico|server|client|tesoro|web|tools|bench|tests|deploy)/'
