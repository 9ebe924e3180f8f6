# Thin wrapper over CMake: make demo | test | sanitize | bench | fuzz
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build demo test sanitize bench fuzz clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DBMP_SANITIZE=ON -DBMP_BENCH=OFF"

demo: build
	@if [ -x tools/demo.sh ]; then tools/demo.sh $(BUILD); else echo "built in $(BUILD)"; fi

clean:
	rm -rf build build-asan build-tsan build-fuzz
