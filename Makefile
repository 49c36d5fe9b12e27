# Convenience targets around CMake and CTest.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test build deps test-deps clean

run: deps build
	./$(BUILD_DIR)/tavrin

test: test-deps build
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)

build:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j$(JOBS)

deps:
	./scripts/install-deps.sh run

test-deps:
	./scripts/install-deps.sh test

clean:
	rm -rf $(BUILD_DIR)
