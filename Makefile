# The two set-up commands: `make demo` and `make test`. CMake does the work.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
VEXA = $(BUILD)/archive_helper/vexa
SAMPLE = examples/sample.zip
MEMBER = docs/read me/notes for you.txt

.PHONY: all demo test clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

demo: all
	@echo '$$ vexa list $(SAMPLE)'
	@$(VEXA) list $(SAMPLE)
	@echo '$$ vexa copyout $(SAMPLE) "$(MEMBER)" $(BUILD)/notes.txt'
	@$(VEXA) copyout $(SAMPLE) "$(MEMBER)" $(BUILD)/notes.txt; echo "status $$?"
	@cat $(BUILD)/notes.txt

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
