# make test: install what is missing, build, run every test.
# make run:  install what is missing, build, start the editor.
# make bench: build and run the benchmarks (optimised, no sanitizers); the keyring's on a private
#             session bus of their own; with Node.js, zentrel-mcp through the MCP SDK client against
#             the editor offscreen (bench/mcp-editor.mjs).
# make fuzz:  build the libFuzzer targets with clang and run each for FUZZ_SECONDS (only those
#             whose names match FUZZ_TARGETS, an extended regular expression, when it is given).

BUILD       ?= build
BENCH_BUILD ?= build-bench
FUZZ_BUILD  ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
JOBS        ?= $(shell nproc)

# Let ccache reuse objects across checkouts in other folders (CI clones afresh).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: all deps configure build test run bench fuzz clean

all: build

deps:
	@sh scripts/install-deps

# The sanitized debug build is compiled with Clang: on this code it compiles the test programs in
# a third to a half less time than GCC, and its AddressSanitizer also finds a stack object used after its
# scope ended in code GCC's misses. The benchmarks keep the system's default compiler.
$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@if [ -x $(BUILD)/app/zentrel-editor ]; then \
	    exec $(BUILD)/app/zentrel-editor; \
	else \
	    echo "zentrel-editor is not built yet: the libraries and the console programs were built in $(BUILD)/."; \
	fi

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZT_SANITIZE=OFF -DZT_TESTS=OFF -DZT_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bench/zentrel_bench --benchmark_filter=-Keyring
	sh tests/account/keyring/run-with-keyring.sh $(BENCH_BUILD)/bench/zentrel_bench --benchmark_filter=Keyring
	@if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then \
	    node bench/mcp-editor.mjs $(BENCH_BUILD); \
	else \
	    echo "bench: node or npm is missing; bench/mcp-editor.mjs is not run"; \
	fi

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZT_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@bash scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS) '$(FUZZ_TARGETS)'

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
