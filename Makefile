# Front door of the project: the commands a user or CI runs. The builds are the presets of
# CMakePresets.json: release (build/), asan (build-asan/), tsan (build-tsan/, the programs and
# the end-to-end tests only), bench (build/ with the benchmarks), fuzz (build-fuzz-cmake/,
# clang) and fuzz-volume (build-fuzz-volume/, the in-process whole run under UBSan alone);
# `cmake --workflow --preset release` does what `make test package` does. The tools
# alone, without the tests or GoogleTest, are built and packaged in build-tools/.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD := build
ASAN_BUILD := build-asan
TSAN_BUILD := build-tsan
BENCH_BUILD := build
FUZZ_CMAKE_BUILD := build-fuzz-cmake
FUZZ_VOLUME_BUILD := build-fuzz-volume
TOOLS_BUILD := build-tools

.PHONY: all deps build asan tsan demo docs check test test-asan test-tsan bench fuzz package \
	lint-man check-package package-without-tests check-package-without-tests tools clean

all: build

# Cairo's development files, pkg-config, the DejaVu fonts and xmllint, installed only when
# missing: every configure needs them (packaging/install-build-deps.sh).
deps:
	@bash packaging/install-build-deps.sh

build: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)

# The example through gridexposure, gridcheck's two pictures of it, and its person tables of the
# example's residential histories.
demo: build
	@bash examples/run-demo.sh $(BUILD)/gridexposure $(BUILD)/gridcheck

# docs/example-map.png, the example's map that the README shows, drawn anew by gridcheck.
docs: build
	@bash docs/draw-example-map.sh $(BUILD)/gridcheck

test: build
	ctest --preset release -j $(JOBS)

test-asan: asan
	ctest --preset asan -j $(JOBS)

# The tests of the threaded paths under ThreadSanitizer: the record stage worked ahead against
# one record at a time, the fixture cases with standard output a file, and gridcheck against the run.
test-tsan: tsan
	ctest --preset tsan -j $(JOBS)

# The release and sanitizer tests, the manual-page lint and the package check.
check: test test-asan test-tsan lint-man check-package check-package-without-tests

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	@bash bench/run-bench.sh $(BENCH_BUILD)

# Each fuzz target for FUZZ_SECONDS (default 60) under AddressSanitizer and UBSan (the whole run
# in process under UBSan alone), then executions, exec/s, coverage and crashes per target. One
# after another, or side by side with FUZZ_CORES (say FUZZ_CORES=2-8), each on a core of its own.
fuzz:
	@JOBS=$(JOBS) bash fuzz/run-fuzz.sh $${FUZZ_SECONDS:-60}

# mandoc, groff, man-db, lintian and dpkg-dev, installed only when missing.
tools:
	@bash packaging/install-tools.sh

# build/gridexposure_VERSION_ARCH.deb: both tools, their manual pages, README and examples.
package: build tools
	rm -f $(BUILD)/gridexposure_*.deb
	cpack --preset release

lint-man: build tools
	cmake --build --preset release --target manpage-lint

check-package: package
	@bash packaging/check-package.sh $(BUILD)

# The tools and their package alone (build-tools/), configured with the tests switched off and
# GoogleTest made unfindable, as on a machine without it: what `cmake --preset release
# -DGRIDEXPOSURE_TESTS=OFF` needs, proven on every check.
package-without-tests: deps tools
	cmake --preset release -B $(TOOLS_BUILD) -DGRIDEXPOSURE_TESTS=OFF \
		-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON --no-warn-unused-cli >/dev/null
	cmake --build $(TOOLS_BUILD) -j $(JOBS)
	rm -f $(TOOLS_BUILD)/gridexposure_*.deb
	cd $(TOOLS_BUILD) && cpack -G DEB

check-package-without-tests: package-without-tests
	@bash packaging/check-package.sh $(TOOLS_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_CMAKE_BUILD) $(FUZZ_VOLUME_BUILD) $(TOOLS_BUILD)
