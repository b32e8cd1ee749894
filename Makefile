# The two commands of the README: `make demo` and `make test`.
TEST_DIR    := build/test
TSAN_DIR    := build/tsan
RELEASE_DIR := build/release
DIST_DIR    := build/dist
JOBS        ?= $(shell nproc)
FUZZ_DIR    := build/fuzz
# Seconds each fuzz target runs for.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := yaml json condition config

.PHONY: all deps demo test build-test build-tsan build-release bench fuzz dist dist-test clean

all: build-release

deps:
	./scripts/install-deps.sh

build-release: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLIVEX_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) --target plivex -j $(JOBS)

build-test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLIVEX_SANITIZE=ON -DPLIVEX_WERROR=ON
	cmake --build $(TEST_DIR) -j $(JOBS)

# The tests that run code on several threads, once more under
# ThreadSanitizer: a second tree of only them and the libraries they link
# (PLIVEX_SANITIZE=thread; THREAD_TESTS in cmake/Plivex.cmake).
build-tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLIVEX_SANITIZE=thread -DPLIVEX_WERROR=ON
	cmake --build $(TSAN_DIR) -j $(JOBS)

demo: build-release
	./scripts/demo.sh $(RELEASE_DIR)/src/plivex

# The private database servers run only while ctest does, and are stopped
# again whether it passes, fails or is interrupted.
# CTest starts the tests it knows to be long first, from the times of the
# build tree's previous run; a fresh tree has none and would start them in
# definition order, leaving some of the longest for the end while the other
# cores idle. scripts/test-costs.txt (CTest's own format: name, runs, seconds)
# stands in until the first run writes real figures.
COST_DATA := $(TEST_DIR)/Testing/Temporary/CTestCostData.txt
# Every engine, PHP module and client is installed and started here, so a
# test that finds one missing fails rather than skips
# (PLIVEX_TEST_REQUIRE_TOOLS, src/testing/testing.h). The ThreadSanitizer
# tree's tests run after the others with the same servers, also when some of
# those failed; a failure of either fails the run.
test: build-test build-tsan
	@test -f $(COST_DATA) || { mkdir -p $(dir $(COST_DATA)) && cp scripts/test-costs.txt $(COST_DATA); }
	PLIVEX_TEST_REQUIRE_TOOLS=1 ./scripts/test-engines.sh run $(TEST_DIR)/engines -- \
	  sh -c '(cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)); all=$$?; \
	         (cd $(TSAN_DIR) && ctest --output-on-failure -j $(JOBS)) && exit $$all'

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLIVEX_BUILD_TESTS=OFF -DPLIVEX_BUILD_BENCH=ON
	cmake --build build/bench -j $(JOBS)

fuzz: deps
	CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPLIVEX_BUILD_TESTS=OFF -DPLIVEX_BUILD_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(FUZZ_TARGETS:%=%_fuzz)
	./scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# One executable that needs nothing but glibc (see cmake/Static.cmake).
dist:
	./scripts/install-deps.sh dist
	./scripts/dist-sources.sh $(DIST_DIR)/third-party $(JOBS)
	cmake -S . -B $(DIST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLIVEX_BUILD_TESTS=OFF -DPLIVEX_STATIC=ON
	cmake --build $(DIST_DIR) --target plivex -j $(JOBS)
	@ls -l $(DIST_DIR)/src/plivex

# `make test` runs the same check when $(DIST_DIR) holds the executable.
dist-test: dist
	./scripts/test-engines.sh run $(DIST_DIR)/engines -- ./tests/dist/check.sh $(DIST_DIR)/src/plivex

clean:
	rm -rf build
