# lomir: the commands of a developer's day. Each target first installs what is missing.
#   make run     build and start the demo
#   make test    build everything and run every test (also under sanitizers)
#   make bench   run the benchmarks and write BENCHMARKS.md

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
# warnings are errors in CI (which sets CI=true); locally they stay warnings
WERROR     ?= $(if $(CI),ON,OFF)
CMAKE_GEN  := -G Ninja

.PHONY: all deps configure build run test test-main test-sanitize clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DLOMIR_WARNINGS_AS_ERRORS=$(WERROR)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-demo.sh $(BUILD)

test-main: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# library, worker and window tests again under AddressSanitizer and UndefinedBehaviorSanitizer
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	    -DLOMIR_WARNINGS_AS_ERRORS=$(WERROR) -DLOMIR_SANITIZE=address,undefined
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L sanitize

test: test-main test-sanitize

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
