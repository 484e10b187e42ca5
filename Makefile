# Setup, build and test entry points.  Every dependency is a Debian package,
# installed here when it is missing (with sudo when not root).

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)

RUN_DEPS   := build-essential cmake ninja-build pkg-config libsdl2-dev libsdl2-ttf-dev \
              fonts-dejavu-core libpng-dev
TEST_DEPS  := $(RUN_DEPS) libgtest-dev libgmock-dev xvfb
BENCH_DEPS := $(RUN_DEPS) libbenchmark-dev libyuv-dev libfftw3-dev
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

.PHONY: all deps test-deps bench-deps fuzz-deps build test run bench install clean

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

build: deps
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

test: test-deps
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The self-running demo: the demo movie bundled into a copy of the player,
# started with no arguments so its embedded default plays.  Without a
# display it plays on SDL's offscreen video and dummy audio drivers and,
# with /s, prints the playback summary on standard error instead.
DEMO_PROGRAM := $(BUILD)/vexa-demo
HEADLESS_RUN := SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VEXA_DIALOGS=stderr

run: build
	./$(BUILD)/vexa bundle $(BUILD)/demo.vxa -o $(DEMO_PROGRAM)
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "./$(DEMO_PROGRAM)"; ./$(DEMO_PROGRAM); \
	else \
	  echo "No display: $(HEADLESS_RUN) ./$(DEMO_PROGRAM) /s"; \
	  $(HEADLESS_RUN) ./$(DEMO_PROGRAM) /s; \
	fi

bench: bench-deps
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target vexa_bench
	./$(BUILD)/bench/vexa_bench $(BENCH_ARGS)

# Programs, desktop entry and the .vxa MIME type (PREFIX, DESTDIR honoured).
PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)
	-command -v update-mime-database >/dev/null && [ -z "$(DESTDIR)" ] && \
	  update-mime-database $(PREFIX)/share/mime

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
