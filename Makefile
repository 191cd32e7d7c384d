# Entry points; each installs what it needs, configures and builds before running.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
ARGS ?=
DEMO ?= examples/demo
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: deps configure build run test test-asan fuzz bench smoke format

deps:
	@scripts/install-deps

# WERROR=ON turns warnings into errors; left out, the build keeps its previous setting.
configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(if $(WERROR),-DBRAMIX_WERROR=$(WERROR)) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Runs bramix on the example project (a real check against the public npm registry).
run: configure
	@cmake --build $(BUILD) --target bramix -j $(JOBS)
	@cd $(DEMO) && $(abspath $(BUILD))/bramix $(ARGS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DBRAMIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600 -L 'unit|e2e'

# Builds the libFuzzer targets with clang (own build dir) and runs each for FUZZ_SECONDS; inputs
# that crash or hang are copied to tests/fuzz-regressions/, which `make test` replays.
fuzz: deps
	@scripts/install-fuzz-deps
	@CC=clang-19 CXX=clang++-19 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DBRAMIX_FUZZ=ON \
	  -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(FUZZ_BUILD) --target fuzz_all -j $(JOBS)
	@scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	@cmake --build $(BUILD) --target bench_all -j $(JOBS)
	@for b in bench/*.sh; do if [ -x "$$b" ]; then "$$b" $(BUILD) || exit 1; fi; done

smoke: build
	@tests/smoke/npm-live.sh $(BUILD)

format:
	@find src tests bench -name '*.[ch]pp' | xargs clang-format -i
