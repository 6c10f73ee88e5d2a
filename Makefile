# voxen: `make run` builds and lists the bundled sample image;
# `make test` installs what the tests need (when missing), builds and runs every test.
BUILD ?= build
SAN_BUILD ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build run test test-sanitize deps sample bench clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOXEN_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target voxen

run: deps-build build
	$(BUILD)/voxen l samples/demo.dsk /e

deps-build:
	@sh tools/install-deps.sh build

deps:
	@sh tools/install-deps.sh test

test: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOXEN_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVOXEN_SANITIZE=ON -DVOXEN_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

sample: deps
	cmake -S . -B $(BUILD) -DVOXEN_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target make_demo_image
	$(BUILD)/tests/make_demo_image samples/demo.dsk

# voxen against mtools, 7-Zip, cat and tar on generated floppy images; the
# table lands in bench/results.md. BENCH_FLAGS=--smoke for a quick check.
bench:
	bash bench/run.sh $(BENCH_FLAGS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
