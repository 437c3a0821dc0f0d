# Thin layer over CMake. `make run` builds and starts the program; `make test`
# builds everything and runs every test (plain, sanitizer and fuzz builds).
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
CTEST_FLAGS ?= --output-on-failure --timeout 600 -j $(JOBS)
# -noreset: otherwise the server resets whenever its last client leaves, and a window
# opened during the reset finds no display.
XVFB = xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX -noreset"

.PHONY: all build appimage run test test-main test-asan fuzz fuzz-build bench bootstrap-cores deps clean

all: build

deps:
	bash scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# build/Velmoria-<version>-x86_64.AppImage from the plain build.
appimage: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target appimage

run: build
	./$(BUILD)/velmoria

test: test-main test-asan
	$(MAKE) fuzz FUZZ_RUNS=$(TEST_FUZZ_RUNS)

test-main: build
	LIBGL_ALWAYS_SOFTWARE=1 $(XVFB) ctest --test-dir $(BUILD) $(CTEST_FLAGS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORIA_SANITIZE=ON

test-asan: $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=alloc_dealloc_mismatch=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) -L 'unit|core' $(CTEST_FLAGS)

$(FUZZ_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVELMORIA_FUZZ=ON -DVELMORIA_TESTS=OFF

fuzz-build: $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all

# Each fuzz target runs a fixed number of inputs from its generated seed corpus;
# `make test` runs a short pass of each.
FUZZ_RUNS ?= 200000
TEST_FUZZ_RUNS ?= 5000
fuzz: fuzz-build
	bash scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_RUNS)

bench: build
	bash scripts/run-bench $(BUILD)

bootstrap-cores: build
	bash scripts/bootstrap-cores $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
