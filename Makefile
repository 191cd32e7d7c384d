# Entry points; each installs what it needs, configures and builds before running.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
ARGS ?=
DEMO ?= examples/demo

.PHONY: deps configure build run test test-asan bench smoke format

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

bench: build
	@cmake --build $(BUILD) --target bench_all -j $(JOBS)
	@for b in bench/*.sh; do if [ -x "$$b" ]; then "$$b" $(BUILD) || exit 1; fi; done

smoke: build
	@tests/smoke/npm-live.sh $(BUILD)

format:
	@find src tests bench -name '*.[ch]pp' | xargs clang-format -i
