# voxen: `make run` builds and lists the bundled sample image;
# `make test` installs what the tests need (when missing), builds and runs every test.
# `make format` / `make format-check` run clang-format over every C++ file;
# `make fuzz` runs each libFuzzer target for FUZZ_SECONDS (clang);
# `make install` (PREFIX, DESTDIR), `make uninstall`, `make deb`, `make dist`.
BUILD ?= build
SAN_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
DEB_BUILD ?= build-deb
FUZZ_SECONDS ?= 30
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
CLANG_FORMAT ?= clang-format
FORMAT_FILES = $(shell find src tests fuzz bench tools -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
PREFIX ?= /usr/local
DESTDIR ?=
VERSION := $(shell sed -n 's/^project.voxen VERSION //p' CMakeLists.txt | cut -d' ' -f1)

.PHONY: all build run test test-sanitize deps deps-build deps-deb sample bench clean format \
	format-check fuzz install uninstall deb dist

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOXEN_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target voxen

# Only the listing reaches the terminal; the build's own output is shown
# when it fails.
run: deps-build
	@mkdir -p $(BUILD) && cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOXEN_TESTS=OFF \
	  $(CMAKE_FLAGS) >$(BUILD)/run.log 2>&1 && cmake --build $(BUILD) -j $(JOBS) --target voxen \
	  >>$(BUILD)/run.log 2>&1 || { cat $(BUILD)/run.log; exit 1; }
	@$(BUILD)/voxen l samples/demo.dsk /e

deps-build:
	@sh tools/install-deps.sh build

deps:
	@sh tools/install-deps.sh test

deps-deb:
	@sh tools/install-deps.sh deb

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

# Installs below PREFIX (/usr/local), inside DESTDIR when it is set; the
# files installed are listed in $(BUILD)/install_manifest.txt, which
# `make uninstall` removes again.
install: deps-build
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX="$(PREFIX)" $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target voxen voxen_compressed
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

uninstall:
	DESTDIR="$(DESTDIR)" cmake --build $(BUILD) --target uninstall

# A Debian package in $(DEB_BUILD), built with Debian's compiler and linker
# flags (dpkg-buildflags) and installed below /usr; its dependencies come
# from dpkg-shlibdeps.
deb: deps-deb
	DEB_BUILD_MAINT_OPTIONS=hardening=+all; export DEB_BUILD_MAINT_OPTIONS; \
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=None -DVOXEN_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr -DVOXEN_ZSH_COMPLETION_DIR=share/zsh/vendor-completions \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" $(CMAKE_FLAGS) >/dev/null
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	@ls $(DEB_BUILD)/voxen_*.deb

# The committed tree at HEAD as voxen-VERSION.tar.gz, with its SHA-256 sum
# beside it (check with: cd $(BUILD) && sha256sum -c voxen-VERSION.tar.gz.sha256).
dist:
	@mkdir -p $(BUILD)
	git archive --format=tar --prefix=voxen-$(VERSION)/ HEAD | gzip -9n >$(BUILD)/voxen-$(VERSION).tar.gz
	cd $(BUILD) && sha256sum voxen-$(VERSION).tar.gz >voxen-$(VERSION).tar.gz.sha256
	@cat $(BUILD)/voxen-$(VERSION).tar.gz.sha256

sample: deps
	cmake -S . -B $(BUILD) -DVOXEN_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target make_demo_image
	$(BUILD)/tests/make_demo_image samples/demo.dsk
	$(BUILD)/tests/make_demo_image --long-names samples/longnames.dsk

# voxen against mtools, 7-Zip, cat and tar on generated floppy images; the
# table lands in bench/results.md. BENCH_FLAGS=--smoke for a quick check.
bench:
	bash bench/run.sh $(BENCH_FLAGS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
