# voxen: `make run` builds and lists the bundled sample image;
# `make test` installs what the tests need (when missing), builds and runs every test.
# `make format` / `make format-check` run clang-format over every C++ file;
# `make fuzz` runs each libFuzzer target for FUZZ_SECONDS (clang);
# `make install` (PREFIX, DESTDIR), `make uninstall`, `make deb`, `make dist`.
# `make windows` cross-builds voxen.exe (64- and 32-bit) and packs the zips;
# `make test-wine` runs the unit tests built for Windows and the end-to-end
# tables against both voxen.exe under Wine; `make test-m32` builds and tests
# a 32-bit Linux voxen.
BUILD ?= build
SAN_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
DEB_BUILD ?= build-deb
FUZZ_SECONDS ?= 30
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
WIN64_BUILD ?= build-win64
WIN32_BUILD ?= build-win32
M32_BUILD ?= build-m32
DIST ?= dist
# Wine's own directory for the tests, and its server kept running while they
# run (a Wine start without one costs ten times as much).
VOXEN_WINEPREFIX ?= $(CURDIR)/build-wine/prefix
export VOXEN_WINEPREFIX
WINE_ENV = WINEPREFIX=$(VOXEN_WINEPREFIX) WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
CLANG_FORMAT ?= clang-format
FORMAT_FILES = $(shell find src tests fuzz bench tools -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
PREFIX ?= /usr/local
DESTDIR ?=
VERSION := $(shell sed -n 's/^project.voxen VERSION //p' CMakeLists.txt | cut -d' ' -f1)

.PHONY: all build run test test-sanitize deps deps-build deps-deb sample bench clean format \
	format-check fuzz install uninstall deb dist \
	windows windows-tests test-wine test-m32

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

# voxen.exe for 64- and 32-bit Windows, linked statically, stripped, each in
# a zip with the README and the sample image.
windows:
	@sh tools/install-deps.sh windows
	@for arch in 64 32; do \
	  if [ $$arch = 64 ]; then dir=$(WIN64_BUILD); tc=cmake/mingw-w64-x86_64.cmake; \
	  else dir=$(WIN32_BUILD); tc=cmake/mingw-w64-i686.cmake; fi; \
	  cmake -S . -B $$dir -DCMAKE_TOOLCHAIN_FILE=$$tc -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null && \
	  cmake --build $$dir -j $(JOBS) --target voxen && \
	  sh tools/pack-windows.sh $$dir/voxen.exe $(DIST)/voxen-$(VERSION)-win$$arch.zip || exit 1; \
	done

windows-tests:
	@sh tools/install-deps.sh wine
	@for dir in $(WIN64_BUILD):cmake/mingw-w64-x86_64.cmake $(WIN32_BUILD):cmake/mingw-w64-i686.cmake; do \
	  cmake -S . -B $${dir%%:*} -DCMAKE_TOOLCHAIN_FILE=$${dir#*:} -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DVOXEN_TESTS=ON $(CMAKE_FLAGS) >/dev/null && \
	  cmake --build $${dir%%:*} -j $(JOBS) || exit 1; \
	done

# The Windows unit tests, one Wine process per test program, then the Linux
# build's end-to-end tables against each voxen.exe through tools/wine-run.sh.
# A test of what only the POSIX host has (its path rules and limits, links
# planted on the Unix side, the bytes a Unix terminal receives, its long-name
# forms) skips itself there and says why (tests/support/host_can.h).
test-wine: deps windows-tests
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOXEN_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	@mkdir -p $(VOXEN_WINEPREFIX)
	@$(WINE_ENV) wineserver -k 2>/dev/null || true
	$(WINE_ENV) wineserver -p
	$(WINE_ENV) wine wineboot -i >/dev/null 2>&1
	@status=0; \
	for dir in $(WIN64_BUILD) $(WIN32_BUILD); do \
	  echo "== unit tests: $$dir"; \
	  (cd $$dir && ctest --repeat until-pass:2 --output-on-failure -j $(JOBS)) || status=1; \
	  echo "== end-to-end tables: $$dir/voxen.exe under Wine"; \
	  (cd $(BUILD) && VOXEN_TEST_BINARY=$(CURDIR)/$$dir/voxen.exe \
	    VOXEN_TEST_LAUNCHER=$(CURDIR)/tools/wine-run.sh \
	    ctest -L e2e --repeat until-pass:2 --output-on-failure \
	      -j $(JOBS)) || status=1; \
	done; \
	$(WINE_ENV) wineserver -k 2>/dev/null; exit $$status

# 32-bit Linux: time_t and file offsets of 64 bits, GoogleTest built from
# its sources with the same flags.
test-m32:
	@sh tools/install-deps.sh m32
	@sh tools/install-deps.sh test
	cmake -S . -B $(M32_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOXEN_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(M32_BUILD) -j $(JOBS)
	cd $(M32_BUILD) && ctest --output-on-failure -j $(JOBS)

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
	$(BUILD)/tests/make_demo_image --d88 samples/demo.d88

# voxen against mtools, 7-Zip, cat and tar on generated floppy images; the
# table lands in bench/results.md. BENCH_FLAGS=--smoke for a quick check.
bench:
	bash bench/run.sh $(BENCH_FLAGS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD) $(WIN64_BUILD) $(WIN32_BUILD) \
	  $(M32_BUILD) build-wine $(DIST)
