# The two commands of the README:
#   make run [GAME=path]   build in release mode and run the game
#   make test              install packages, build with sanitizers, run every test
JOBS ?= $(shell nproc)
GAME ?=
CMAKE_COMMON = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

# ccache shares its results between clones and worktrees of the project: paths
# inside the checkout are hashed relative to the build folder, and the folder
# itself is left out of the hash.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
STAGE = bash scripts/stage.sh

FUZZ_SECONDS ?= 8

.PHONY: run test readme-check bench fuzz fuzzbuild gate gate-native gate-native-gcc gate-native-clang gate-native-build-gcc \
  gate-native-build-clang golden setup release release-tests testbuild clean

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

# The sanitizer and fuzz builds keep line tables only (-g1): a sanitizer's
# report names every frame's file and line, and the objects are a third of
# full debug information's, quicker to build, link and cache. Build with
# `-g` by hand to look at variables in a debugger.
testbuild: setup
	@cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DWUX_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
	@cmake --build build/test -j $(JOBS)

# Every reader runs briefly under libFuzzer (clang, ASan, UBSan) before the unit tests.
fuzzbuild: setup
	@CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
	  -DWUX_FUZZ=ON -DWUX_TESTS=OFF -DWUX_BENCHMARKS=OFF >/dev/null
	@cmake --build build/fuzz -j $(JOBS)

fuzz: fuzzbuild
	@bash scripts/run-fuzzers.sh build/fuzz/fuzzers $(FUZZ_SECONDS)

# The game's determinism gate built by clang: it must agree with the golden
# file as the gcc build does under ctest.
GATE_GOLDEN = wux-game/tests/gate/game_gate.golden
gate: fuzzbuild
	@build/fuzz/wux-game/wux-game-gate $(GATE_GOLDEN)

# The gate again as players build the game: -O3 -march=native with gcc and
# with clang, the gate's own targets only.
NATIVE_FLAGS = -O3 -march=native
gate-native: gate-native-gcc gate-native-clang

gate-native-build-gcc: NATIVE_CXX = g++
gate-native-build-clang: NATIVE_CXX = clang++
gate-native-build-gcc gate-native-build-clang: gate-native-build-%: setup
	@CC=$* CXX=$(NATIVE_CXX) cmake -S . -B build/gate-native-$* $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_C_FLAGS_RELEASE="$(NATIVE_FLAGS)" -DCMAKE_CXX_FLAGS_RELEASE="$(NATIVE_FLAGS)" \
	  -DWUX_TESTS=OFF -DWUX_BENCHMARKS=OFF >/dev/null
	@cmake --build build/gate-native-$* -j $(JOBS) --target wux-game-gate

gate-native-gcc gate-native-clang: gate-native-%: gate-native-build-%
	@echo "== the gate built by $* $(NATIVE_FLAGS)"
	@build/gate-native-$*/wux-game/wux-game-gate $(GATE_GOLDEN)

# The README's release build with its tests and benchmarks on (WUX_WERROR on,
# as by default) compiles: every test and benchmark object is compiled, with
# the library and the programs they wait for, and nothing is linked or run.
# clang's front end then reads the same sources, warnings as errors.
release-tests: setup
	@cmake -S . -B build/release-tests $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@ninja -C build/release-tests -j $(JOBS) $$(ninja -C build/release-tests -t targets all | \
	  sed -n 's#^\([^:]*/\(tests\|bench\)/[^:]*\.o\):.*#\1#p')
	@bash scripts/clang-test-check.sh build/release-tests-clang $(JOBS)

# Rewrites the gate's golden file from the gcc build; a deliberate act whose
# commit says why the simulation changed.
golden: testbuild
	@build/test/wux-game/wux-game-gate --write $(GATE_GOLDEN)

# Every stage is timed; the log ends with the times of all of them.
test:
	@rm -f build/stage-times.txt
	@$(STAGE) setup $(MAKE) --no-print-directory setup
	@$(STAGE) "readme check" bash scripts/check-readme-env.sh
	@$(STAGE) "format check" bash scripts/format-check.sh
	@$(STAGE) "test build" $(MAKE) --no-print-directory testbuild
	@$(STAGE) "fuzz build" $(MAKE) --no-print-directory fuzzbuild
	@$(STAGE) fuzzers bash scripts/run-fuzzers.sh build/fuzz/fuzzers $(FUZZ_SECONDS)
	@$(STAGE) "gate (clang)" build/fuzz/wux-game/wux-game-gate $(GATE_GOLDEN)
	@$(STAGE) "gate-native gcc" $(MAKE) --no-print-directory gate-native-gcc
	@$(STAGE) "gate-native clang" $(MAKE) --no-print-directory gate-native-clang
	@$(STAGE) "release tests compile" $(MAKE) --no-print-directory release-tests
	@$(STAGE) ctest sh -c 'cd build/test && xvfb-run -a -s "-screen 0 1280x720x24" \
	  ctest --output-on-failure -j $(JOBS) --timeout 600'
	@$(STAGE) "module edges" bash scripts/module-edges.sh
	@$(STAGE) --summary

# Every WUX_ variable the code reads has its row in the README's reference
# table; needs no build.
readme-check:
	@bash scripts/check-readme-env.sh

bench: setup
	@cmake -S . -B build/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DWUX_TESTS=OFF >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@for b in $$(find build/bench -name '*-bench' -type f -executable); do echo "== $$b"; $$b; done

clean:
	rm -rf build
