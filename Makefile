# Thin wrapper over CMake: make demo | test | tool | install | sanitize | bench | fuzz | format
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# Installs the system packages a target needs and the machine lacks.
DEPS = sh tools/install-deps.sh

.PHONY: all build tool install demo test sanitize tsan bench fuzz format format-check clean

all: build

# Everything, the tests included.
build:
	@$(DEPS) test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBMP_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# bmptool and the module alone: no test framework needed.
tool:
	@$(DEPS) tool
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBMP_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target bmptool

# bmptool, the module and the host libraries under PREFIX (bin/ and lib/), and
# bmptool's manual page (share/man/man1/); the tree finds its own parts wherever
# it is moved.
install: tool
	cmake --install $(BUILD) --prefix $(PREFIX)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DBMP_SANITIZE=ON -DBMP_BENCH=OFF"

# The same suite built with clang, so that both compilers keep it building and passing.
CLANG_BUILD ?= build-clang
.PHONY: test-clang
test-clang:
	CC=clang CXX=clang++ $(MAKE) test BUILD=$(CLANG_BUILD) CMAKE_FLAGS="-DBMP_BENCH=OFF"

# The concurrency tests under ThreadSanitizer.
TSAN_BUILD ?= build-tsan
tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DBMP_TSAN=ON -DBMP_BENCH=OFF >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target bmp_tests
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) -R Concurrency

# Every fuzz target for FUZZ_SECONDS seconds, built with clang under libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer.
FUZZ_SECONDS ?= 60
FUZZ_BUILD ?= build-fuzz
fuzz:
	@$(DEPS) ci
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Release -DBMP_FUZZ=ON -DBMP_BENCH=OFF -DBMP_TESTS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all
	fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Benchmarks in Release: the throughput of every path against memcpy, then the peak
# memory of decoding a 16384 x 16384 24-bit file, then whole bmptool conversions of
# 8000 x 8000, of a scanned page, a page of noise and a 1 x 10,000,000 black-and-white
# strip (and netpbm's and Pillow's, where installed).
# Not part of `make test`.
bench:
	@$(DEPS) bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBMP_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target bmp_bench bmptool_bench
	$(BUILD)/bin/bmp_bench --benchmark_min_time=0.2 $(BENCH_FLAGS)
	sh bench/memorypeak.sh $(BUILD)/bin/bmp_bench
	$(BUILD)/bin/bmptool_bench

# Every C++ file of the repository laid out by .clang-format (tests/ has its own,
# with longer lines), in place.
CLANG_FORMAT ?= clang-format
format:
	@command -v $(CLANG_FORMAT) >/dev/null 2>&1 || { echo "make format: needs $(CLANG_FORMAT) (Debian package clang-format)" >&2; exit 1; }
	git ls-files -z '*.cpp' '*.h' | xargs -0 $(CLANG_FORMAT) -i --style=file

# Fails, naming each place, on any C++ file that `make format` would change.
format-check:
	@command -v $(CLANG_FORMAT) >/dev/null 2>&1 || { echo "make format-check: needs $(CLANG_FORMAT) (Debian package clang-format)" >&2; exit 1; }
	git ls-files -z '*.cpp' '*.h' | xargs -0 $(CLANG_FORMAT) --dry-run --Werror --style=file

demo: tool
	@if [ -x tools/demo.sh ]; then tools/demo.sh $(BUILD); else echo "built in $(BUILD)"; fi

clean:
	rm -rf build build-asan build-tsan build-fuzz build-clang
