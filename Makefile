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

# The sample game's bundle is built with the player; it runs in batch mode without graphics
# (batch mode's own threading mode) for RUN_SECONDS, after which SIGTERM asks it to quit, as
# Ctrl-C does. Its player log is printed either way.
RUN_SECONDS ?= 5
run: build
	@bundle=build/$(PRESET)/SampleGame.app; log=build/$(PRESET)/SampleGame-Player.log; \
	echo "Running $$bundle for $(RUN_SECONDS) seconds (batch mode, no graphics)"; \
	PLENX_LOG_FILE=$$PWD/$$log timeout --preserve-status -s TERM $(RUN_SECONDS) \
	  $$bundle/Contents/MacOS/plenx-player -batchmode -nographics; \
	status=$$?; \
	echo "--- player log ($$log) ---"; cat $$log 2>/dev/null; echo "---"; \
	if [ $$status -eq 0 ]; then echo "The player quit through its normal quit path (exit code 0)."; \
	else echo "The player failed (exit code $$status)."; exit $$status; fi

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@for b in build/release/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build
