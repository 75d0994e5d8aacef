# Shortcuts for those who have make. The set-up commands are ./run demo and
# ./run test, which also install what a fresh machine lacks. CMake does the
# work; CMakePresets.json names the builds.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all demo test format test-plain test-sanitize deb fuzz bench clean

all:
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

# The two programs alone, in the package build, and vexa at work on the sample.
demo:
	cmake --preset package >/dev/null
	cmake --build --preset package -j $(JOBS) --target vexa kol
	sh examples/demo.sh build-package/bin/vexa build-package

# Every test, once as built for use and once under the sanitizers, after
# the check that every source is as .clang-format lays it out, so that no
# commit only reformats.
test: format test-plain test-sanitize

format:
	find lib vexa kol tests bench fuzz -name '*.[ch]pp' | sort | xargs clang-format --dry-run -Werror

test-plain: all
	ctest --preset default -j $(JOBS)

test-sanitize:
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# The Debian package, from a build without the tests: build-package/*.deb.
deb:
	cmake --preset package >/dev/null
	cmake --build --preset package -j $(JOBS)
	cd build-package && cpack -G DEB

# Each fuzz target for FUZZ_SECONDS (default 60), from the seed corpus on.
FUZZ_SECONDS ?= 60
fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	mkdir -p build-fuzz/corpus/listing build-fuzz/corpus/central_directory build-fuzz/corpus/size_argument
	build-fuzz/fuzz/listing_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 build-fuzz/corpus/listing fuzz/corpus/listing
	build-fuzz/fuzz/central_directory_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 build-fuzz/corpus/central_directory fuzz/corpus/central_directory
	build-fuzz/fuzz/size_argument_fuzz -max_total_time=$(FUZZ_SECONDS) build-fuzz/corpus/size_argument fuzz/corpus/size_argument

bench:
	bench/run

clean:
	rm -rf build build-sanitize build-fuzz build-bench build-package
