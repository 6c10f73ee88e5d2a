# voxen: `make run` builds and lists the bundled sample image;
# `make test` installs what the tests need (when missing), builds and runs every test.
# `make format` / `make format-check` run clang-format over every C++ file;
# `make fuzz` runs each libFuzzer target for FUZZ_SECONDS (clang).
BUILD ?= build
SAN_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
CLANG_FORMAT ?= clang-format
FORMAT_FILES = $(shell find src tests fuzz bench tools -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

.PHONY: all build run test test-sanitize deps sample bench clean format format-check fuzz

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

format:
	@sh tools/install-deps.sh format
	@$(CLANG_FORMAT) -i $(FORMAT_FILES)
	@echo "clang-format: $(words $(FORMAT_FILES)) files formatted"

format-check:
	@sh tools/install-deps.sh format
	@$(CLANG_FORMAT) --dry-run -Werror $(FORMAT_FILES)
	@echo "clang-format: $(words $(FORMAT_FILES)) files as formatted"

fuzz:
	@sh tools/install-deps.sh fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DVOXEN_FUZZ=ON -DVOXEN_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_run_image fuzz_text_ops fuzz_media_read
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

sample: deps
	cmake -S . -B $(BUILD) -DVOXEN_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target make_demo_image
	$(BUILD)/tests/make_demo_image samples/demo.dsk

# voxen against mtools, 7-Zip, cat and tar on generated floppy images; the
# table lands in bench/results.md. BENCH_FLAGS=--smoke for a quick check.
bench:
	bash bench/run.sh $(BENCH_FLAGS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
