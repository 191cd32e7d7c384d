# Entry points; each installs what it needs, configures and builds before running.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
ARGS ?=
DEMO ?= examples/demo
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: deps deps-test configure configure-run build run test test-asan fuzz bench smoke format

# What building needs; deps-test adds what the tests need.
deps:
	@scripts/install-deps

deps-test:
	@scripts/install-deps --test

# WERROR=ON turns warnings into errors; left out, the build keeps its previous setting.
CMAKE_FLAGS = $(if $(WERROR),-DBRAMIX_WERROR=$(WERROR))

configure: deps-test
	@cmake -S . -B $(BUILD) -G Ninja -DBUILD_TESTING=ON $(CMAKE_FLAGS) >/dev/null

# A first configuration leaves the tests out, whose packages `make run` does not install; an
# existing one is kept as it is.
configure-run: deps
	@cmake -S . -B $(BUILD) -G Ninja \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DBUILD_TESTING=OFF) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Runs bramix on a fresh copy of the example project (a real check against the public npm
# registry), so that `update` leaves the tracked example as it is.
run: configure-run
	@cmake --build $(BUILD) --target bramix -j $(JOBS)
	@rm -rf $(BUILD)/demo && cp -R $(DEMO) $(BUILD)/demo
	@cd $(BUILD)/demo && $(abspath $(BUILD))/bramix $(ARGS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

test-asan: deps-test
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
