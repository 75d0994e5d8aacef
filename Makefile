# The two set-up commands: `make demo` and `make test`. CMake does the work;
# CMakePresets.json names the builds.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
VEXA = build/archive_helper/vexa
SAMPLE = examples/sample.zip
MEMBER = docs/read me/notes for you.txt

.PHONY: all demo test test-plain test-sanitize deb fuzz bench clean

all:
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

demo: all
	@echo '$$ vexa list $(SAMPLE)'
	@$(VEXA) list $(SAMPLE)
	@echo '$$ vexa copyout $(SAMPLE) "$(MEMBER)" build/notes.txt'
	@$(VEXA) copyout $(SAMPLE) "$(MEMBER)" build/notes.txt; echo "status $$?"
	@cat build/notes.txt
	@cp $(SAMPLE) build/demo.zip
	@echo '$$ vexa copyin build/demo.zip "docs/added [1].txt" README.md; vexa rm build/demo.zip hello.txt'
	@$(VEXA) copyin build/demo.zip "docs/added [1].txt" README.md; echo "status $$?"
	@$(VEXA) rm build/demo.zip hello.txt; echo "status $$?"
	@echo '$$ vexa list build/demo.zip'
	@$(VEXA) list build/demo.zip

# Every test, once as built for use and once under the sanitizers.
test: test-plain test-sanitize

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
	mkdir -p build-fuzz/corpus/listing build-fuzz/corpus/size_argument
	build-fuzz/fuzz/listing_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 build-fuzz/corpus/listing fuzz/corpus/listing
	build-fuzz/fuzz/size_argument_fuzz -max_total_time=$(FUZZ_SECONDS) build-fuzz/corpus/size_argument fuzz/corpus/size_argument

bench:
	bench/run

clean:
	rm -rf build build-sanitize build-fuzz build-bench build-package
