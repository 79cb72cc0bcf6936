# voxeld — the two commands of the README, plus benchmarks.
#   make run    install dependencies, build, start the server in run/
#   make test   install dependencies, build, run the whole test suite
#   make bench  build and run the benchmarks under bench/
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build server run test bench clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The server and its tool only: starting a server need not build the tests.
server: configure
	@cmake --build $(BUILD) -j $(JOBS) --target voxeld voxelmap

run: server
	@mkdir -p run/Data run/Maps run/Logs
	@[ -f run/Data/Blocks.lua ] || cp data/Blocks.lua run/Data/Blocks.lua
	cd run && exec ../$(BUILD)/voxeld

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: configure
	@cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	@for b in $(BUILD)/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b" || true; done

clean:
	rm -rf $(BUILD)
