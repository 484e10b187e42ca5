# Setup, build and test entry points.  Every dependency is a Debian package,
# installed here when it is missing (with sudo when not root).

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)

RUN_DEPS   := build-essential cmake ninja-build pkg-config libsdl2-dev libsdl2-ttf-dev \
              fonts-dejavu-core libpng-dev
# The window tests run the player on a virtual X server under a window
# manager (openbox) and read the screen back through Xlib.
TEST_DEPS  := $(RUN_DEPS) libgtest-dev libgmock-dev xvfb openbox libx11-dev
BENCH_DEPS := $(TEST_DEPS) libbenchmark-dev libyuv-dev libfftw3-dev vpx-tools python3-numpy
FUZZ_DEPS  := $(RUN_DEPS) clang libclang-rt-14-dev

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

define install_missing
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
endef

.PHONY: all deps test-deps bench-deps fuzz-deps build test run bench compare install clean

all: build

deps:
	$(call install_missing,$(RUN_DEPS))
test-deps:
	$(call install_missing,$(TEST_DEPS))
bench-deps:
	$(call install_missing,$(BENCH_DEPS))
fuzz-deps:
	$(call install_missing,$(FUZZ_DEPS))

CONFIGURE = [ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
# Once more after installing test or benchmark packages, so they are found.
RECONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: deps
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

test: test-deps
	$(RECONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-asan test-tsan

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer:
# the test programs and the tools they run, no benchmarks.
ASAN_OPTIONS_RUN := detect_leaks=1:abort_on_error=0:strict_string_checks=1
# Light optimisation and line tables only: the sanitizer builds compile in
# well under half the time of a full debug-info build and still report lines.
SAN_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1"
test-asan: test-deps
	[ -f $(ASAN_BUILD)/build.ninja ] || cmake -S . -B $(ASAN_BUILD) -G Ninja $(SAN_FLAGS) \
	  -DVEXA_SANITIZE=address,undefined
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=$(ASAN_OPTIONS_RUN) UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The code that runs on more than one thread (service threads, reader, open
# and close with their threads, sound rings and fillSound, and whole
# playbacks on both sound back ends) under ThreadSanitizer.  Only those test
# programs are built.
TSAN_TESTS := test_movie test_movie_core test_sound test_threads test_playback
test-tsan: test-deps
	[ -f $(TSAN_BUILD)/build.ninja ] || cmake -S . -B $(TSAN_BUILD) -G Ninja $(SAN_FLAGS) \
	  -DVEXA_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	for t in $(TSAN_TESTS); do \
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ./$(TSAN_BUILD)/tests/$$t --gtest_brief=1 || exit 1; \
	done

# The self-running demo: the demo movie bundled into a copy of the player,
# started with no arguments so its embedded default plays.  Without a
# display it plays on SDL's offscreen video and dummy audio drivers and,
# with /s, prints the playback summary on standard error instead.
DEMO_PROGRAM := $(BUILD)/vexa-demo
HEADLESS_RUN := SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VEXA_DIALOGS=stderr

run: deps
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target vexaplay vexa_tool demo_movie
	./$(BUILD)/vexa bundle $(BUILD)/demo.vxa -o $(DEMO_PROGRAM)
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "./$(DEMO_PROGRAM)"; ./$(DEMO_PROGRAM); \
	else \
	  echo "No display: $(HEADLESS_RUN) ./$(DEMO_PROGRAM) /s"; \
	  $(HEADLESS_RUN) ./$(DEMO_PROGRAM) /s; \
	fi

bench: bench-deps
	$(RECONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target vexa_bench
	./$(BUILD)/bench/vexa_bench $(BENCH_ARGS)

# The encoder against VP8 (vpxenc, a benchmark-only peer) on panned and
# zoomed photographs: both rate-distortion curves and the Bjontegaard rate
# difference.  Takes some minutes; COMPARE_ARGS passes options and clips
# (scripts/compare_vp8.py --help).
compare: bench-deps build
	/usr/bin/python3 scripts/compare_vp8.py --build $(BUILD) $(COMPARE_ARGS)

# Programs, manual pages, desktop entry, icons and the .vxa MIME type, and
# the library for other programs: libvexa and libvexa-sdl, the headers of
# include/vexa, their pkg-config files and CMake package (PREFIX, DESTDIR
# honoured).  The build is configured for PREFIX first, so that the library
# directory is the one the system expects there (lib/<multiarch> under /usr
# on Debian).  The desktop's caches are refreshed when the tools for it are
# there and nothing is staged.
PREFIX ?= /usr/local
install: deps
	$(CONFIGURE)
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) > /dev/null
	cmake --build $(BUILD) -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)
	-command -v update-mime-database >/dev/null && [ -z "$(DESTDIR)" ] && \
	  update-mime-database $(PREFIX)/share/mime
	-command -v gtk-update-icon-cache >/dev/null && [ -z "$(DESTDIR)" ] && \
	  gtk-update-icon-cache -q -t $(PREFIX)/share/icons/hicolor
	-command -v update-desktop-database >/dev/null && [ -z "$(DESTDIR)" ] && \
	  update-desktop-database -q $(PREFIX)/share/applications

# libFuzzer targets (clang only, a build of their own): each runs
# FUZZ_SECONDS seconds from the seed corpus that the encoder and the test
# writers make; findings land in $(FUZZ_BUILD)/findings.
fuzz-build: fuzz-deps
	[ -f $(FUZZ_BUILD)/build.ninja ] || CC=clang CXX=clang++ cmake -S fuzz -B $(FUZZ_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	cd $(FUZZ_BUILD) && ./run_fuzzers.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
