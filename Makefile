# The two commands of the README:
#   make run [GAME=path]   build in release mode and run the game
#   make test              install packages, build with sanitizers, run every test
JOBS ?= $(shell nproc)
GAME ?=
CMAKE_COMMON = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

FUZZ_SECONDS ?= 8

.PHONY: run test bench fuzz fuzzbuild gate golden setup release testbuild clean

setup:
	@bash scripts/setup.sh

release: setup
	@cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DWUX_TESTS=OFF -DWUX_BENCHMARKS=OFF >/dev/null
	@cmake --build build/release -j $(JOBS)

# Without GAME the game runs on the sample copy, written once into build/sample-game
# (again when the writer changes). GAME reaches the program through the
# environment, so the shell never reads the path as code.
SAMPLE_GAME = build/sample-game
SAMPLE_TOOL = build/release/wux-testkit/wux-sample-game
export GAME

run: release
ifeq ($(GAME),)
	@if [ ! -f $(SAMPLE_GAME)/sample.iso ] || [ $(SAMPLE_TOOL) -nt $(SAMPLE_GAME)/sample.iso ]; then \
	  $(SAMPLE_TOOL) $(SAMPLE_GAME) >/dev/null; \
	fi
	@build/release/wux-game/wux-game $(SAMPLE_GAME)/extracted
else
	@build/release/wux-game/wux-game "$$GAME"
endif

testbuild: setup
	@cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DWUX_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" >/dev/null
	@cmake --build build/test -j $(JOBS)

# Every reader runs briefly under libFuzzer (clang, ASan, UBSan) before the unit tests.
fuzzbuild: setup
	@CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DWUX_FUZZ=ON -DWUX_TESTS=OFF -DWUX_BENCHMARKS=OFF >/dev/null
	@cmake --build build/fuzz -j $(JOBS)

fuzz: fuzzbuild
	@bash scripts/run-fuzzers.sh build/fuzz/fuzzers $(FUZZ_SECONDS)

# The determinism gate built by clang: it must agree with the golden file as
# the gcc build does under ctest.
GATE_GOLDEN = wux-game/tests/player/hero_gate.golden
gate: fuzzbuild
	@build/fuzz/wux-game/wux-hero-gate $(GATE_GOLDEN)

# Rewrites the gate's golden file from the gcc build; a deliberate act whose
# commit says why the simulation changed.
golden: testbuild
	@build/test/wux-game/wux-hero-gate --write $(GATE_GOLDEN)

test: testbuild fuzz gate
	@cd build/test && xvfb-run -a -s "-screen 0 1280x720x24" \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

bench: setup
	@cmake -S . -B build/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DWUX_TESTS=OFF >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@for b in $$(find build/bench -name '*-bench' -type f -executable); do echo "== $$b"; $$b; done

clean:
	rm -rf build
