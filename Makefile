# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench clean

deps:
	bash scripts/install-deps.sh

# Ninja when it is there (the install script puts it there): it keeps every core busy where
# recursive make waits between folders. A build folder made earlier keeps its own generator.
configure: deps
	@generator=; \
	if [ ! -f $(BUILD)/CMakeCache.txt ] && command -v ninja >/dev/null; then generator="-G Ninja"; fi; \
	echo cmake -S . -B $(BUILD) $$generator -DCMAKE_BUILD_TYPE=Release; \
	cmake -S . -B $(BUILD) $$generator -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The window and its engine only; the test programs wait for `make test`.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target lumvane
	$(BUILD)/bin/lumvane

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	bash bench/install-peers.sh
	cmake --build $(BUILD) -j $(JOBS) --target bench_programs
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)
