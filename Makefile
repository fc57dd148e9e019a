# Set-up on a fresh machine is one command:
#   make test   installs the dependencies, builds and runs every test
#   make run    installs, builds and runs the player on the sample game (batch mode)
PRESET ?= ci
JOBS   ?= $(shell nproc)

.PHONY: all deps configure build test run bench clean

all: build

deps:
	./scripts/install-dependencies.sh

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

run: build
	@echo "The player is not built yet: make run arrives with it."

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@for b in build/release/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build
