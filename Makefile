# lomir: the commands of a developer's day. Each target first installs what is missing.
#   make run     build and start the demo
#   make test    check the layout, build everything and run every test (also under sanitizers)
#   make bench   run the benchmarks and write BENCHMARKS.md
#   make bench-cli     time lomir-simplify against ogr2ogr and mapshaper; its table in BENCHMARKS.md
#   make bench-topology  SimplifyPreservingTopology against GEOS; its section of BENCHMARKS.md
#   make bench-worst   every routine on hostile inputs (stops, straight lines, squares that overflow...)
#   make bench-small   the map layers (small polylines) against the copy floor, Boost.Geometry, GEOS
#                      and mapshaper; its section of BENCHMARKS.md
#   make bench-downsample  the plot-series downsamplers against the memory floor; their section
#   make fuzz    run every fuzzer for FUZZ_SECONDS (default 60) each
#   make package       the Debian packages liblomir-dev, lomir-demo and lomir-tools
#   make docs          the API reference, $(BUILD)/docs/html/index.html
#   make format-check  check the C++ layout against .clang-format
#   make python        the Python package lomir in $(BUILD)/python (PYTHONPATH=$(BUILD)/python)
#   make bench-python  lomir for Python against shapely, geopandas and ogr2ogr; its section of BENCHMARKS.md

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
# warnings are errors in CI (which sets CI=true); locally they stay warnings
WERROR     ?= $(if $(CI),ON,OFF)
CMAKE_GEN  := -G Ninja
# debug information in the builds of make test and make run: line tables (-g1), which keep file
# and line in backtraces and sanitizer reports at less than half the compile time of -g on the
# largest tests; DEBUG_INFO=-g for a debugger's view of variables too
DEBUG_INFO ?= -g1
# Debian's interpreter, which has the Debian Python packages (a python3 earlier on PATH may not)
PYTHON     ?= /usr/bin/python3

.PHONY: all deps configure build run test test-main test-sanitize bench clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $(DEBUG_INFO) -DNDEBUG" \
	    -DLOMIR_WARNINGS_AS_ERRORS=$(WERROR) -DLOMIR_BUILD_BENCH=ON -DPython_EXECUTABLE=$(PYTHON) \
	    -DLOMIR_REQUIRE_PYTHON=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-demo.sh $(BUILD)

test-main: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# library, worker and window tests again under AddressSanitizer and UndefinedBehaviorSanitizer
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$(DEBUG_INFO)" \
	    -DLOMIR_WARNINGS_AS_ERRORS=$(WERROR) -DLOMIR_SANITIZE=address,undefined -DLOMIR_BUILD_PYTHON=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0 \
	    ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

test: format-check test-main test-sanitize test-fuzz

# libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) in their own build;
# `make fuzz` runs each for FUZZ_SECONDS, `make test` each for a few seconds (FUZZ_SMOKE_SECONDS)
FUZZ_BUILD         ?= build-fuzz
FUZZ_SECONDS       ?= 60
FUZZ_SMOKE_SECONDS ?= 5
FUZZ_JOBS          ?= 4

.PHONY: fuzz-build fuzz test-fuzz

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $(DEBUG_INFO) -DNDEBUG" \
	    -DCMAKE_CXX_COMPILER=clang++-14 -DLOMIR_BUILD_FUZZ=ON -DLOMIR_BUILD_TESTS=OFF \
	    -DLOMIR_BUILD_DEMO=OFF -DLOMIR_BUILD_CLI=OFF -DLOMIR_BUILD_PYTHON=OFF -DLOMIR_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	FUZZ_JOBS=$(FUZZ_JOBS) fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

test-fuzz: fuzz-build
	FUZZ_JOBS=$(FUZZ_JOBS) fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS)

# the benchmarks in their own Release build; writes BENCHMARKS.md and docs/bench-dp.png (about 10 minutes)
BENCH_BUILD ?= build-bench
bench: deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DLOMIR_BUILD_BENCH=ON \
	    -DLOMIR_BUILD_TESTS=OFF -DLOMIR_BUILD_DEMO=OFF -DLOMIR_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target lomir-bench lomir-downsample-bench
	$(PYTHON) bench/report.py --bench $(BENCH_BUILD)/bench/lomir-bench --build-dir $(BENCH_BUILD) \
	    --out BENCHMARKS.md --plot docs/bench-dp.png
	$(PYTHON) bench/downsample_report.py --bench $(BENCH_BUILD)/bench/lomir-downsample-bench \
	    --out BENCHMARKS.md --plot docs/downsample.png

# the plot-series downsamplers on 10M and 100M samples beside the memory floor and the tests' plain
# models, the per-column coverage of an 800-column chart, and docs/downsample.png (about 2 minutes;
# 800 MB for the 100M samples)
bench-downsample: deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DLOMIR_BUILD_BENCH=ON \
	    -DLOMIR_BUILD_TESTS=OFF -DLOMIR_BUILD_DEMO=OFF -DLOMIR_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target lomir-downsample-bench
	$(PYTHON) bench/downsample_report.py --bench $(BENCH_BUILD)/bench/lomir-downsample-bench \
	    --out BENCHMARKS.md --plot docs/downsample.png

# lomir-simplify against ogr2ogr -simplify, a plain ogr2ogr conversion and mapshaper, as whole
# processes on generated map data; mapshaper is installed with npm into $(BENCH_BUILD)/mapshaper
bench-cli: deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DLOMIR_BUILD_BENCH=ON \
	    -DLOMIR_BUILD_TESTS=OFF -DLOMIR_BUILD_DEMO=OFF -DLOMIR_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target lomir-simplify lomir-generate-features
	$(PYTHON) cli/bench/bench_cli.py --build-dir $(BENCH_BUILD) --out BENCHMARKS.md

# SimplifyPreservingTopology beside plain Douglas-Peucker and GEOS's GEOSTopologyPreserveSimplify_r
# (on the whole set and polygon by polygon) on generated polygon sets, every output judged with
# Boost.Geometry (about 4 minutes)
bench-topology: deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DLOMIR_BUILD_BENCH=ON \
	    -DLOMIR_BUILD_TESTS=OFF -DLOMIR_BUILD_DEMO=OFF -DLOMIR_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target lomir-topology-bench
	$(PYTHON) bench/topology_report.py --bench $(BENCH_BUILD)/bench/lomir-topology-bench --out BENCHMARKS.md

# every routine on the hostile inputs of tests/hostile_inputs.h at 50,000 to 10,000,000 points, its
# section of BENCHMARKS.md (about 15 minutes)
bench-worst: deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DLOMIR_BUILD_BENCH=ON \
	    -DLOMIR_BUILD_TESTS=OFF -DLOMIR_BUILD_DEMO=OFF -DLOMIR_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target lomir-worst-bench
	$(PYTHON) bench/worst_report.py --bench $(BENCH_BUILD)/bench/lomir-worst-bench --out BENCHMARKS.md

# the Python package, importable with PYTHONPATH=$(BUILD)/python (its tests run in `make test`)
python: configure
	cmake --build $(BUILD) -j $(JOBS) --target lomir-python
	@echo "lomir for Python: PYTHONPATH=$(BUILD)/python $(PYTHON) -c 'import lomir'"

# lomir for Python against shapely, geopandas, ogr2ogr and the C++ call, in its Release build
bench-python: deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DLOMIR_BUILD_BENCH=ON \
	    -DLOMIR_BUILD_TESTS=OFF -DLOMIR_BUILD_DEMO=OFF -DLOMIR_BUILD_PYTHON=ON -DPython_EXECUTABLE=$(PYTHON) \
	    -DLOMIR_REQUIRE_PYTHON=ON -DLOMIR_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target lomir-python lomir-python-bench
	$(PYTHON) python/bench/bench_python.py --build-dir $(BENCH_BUILD) --out BENCHMARKS.md

# the map layers (shorelines, rivers, borders: small polylines) with lomir, Boost.Geometry, GEOS and
# mapshaper's Visvalingam-Whyatt (installed with npm into $(BENCH_BUILD)/mapshaper); about 10 minutes
bench-small: deps
	cmake -S . -B $(BENCH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DLOMIR_BUILD_BENCH=ON \
	    -DLOMIR_BUILD_TESTS=OFF -DLOMIR_BUILD_DEMO=OFF -DLOMIR_WARNINGS_AS_ERRORS=$(WERROR)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target lomir-bench lomir-mapshaper-dump
	$(PYTHON) bench/small_report.py --bench $(BENCH_BUILD)/bench/lomir-bench \
	    --dump $(BENCH_BUILD)/bench/lomir-mapshaper-dump --build-dir $(BENCH_BUILD) --out BENCHMARKS.md

.PHONY: package docs format-check bench-cli bench-topology bench-worst bench-downsample bench-small python bench-python

# the .deb files land in $(BUILD)
package: build
	cmake --build $(BUILD) --target package
	@ls -1 $(BUILD)/*.deb

# fails on any undocumented public routine
docs: configure
	cmake --build $(BUILD) --target docs

# the project's C++ files; reformat them with clang-format-14 -i and the same list
FORMAT_DIRS  := library tests demo bench fuzz stress tools cli python
FORMAT_FILES  = $(shell find $(wildcard $(FORMAT_DIRS)) -type f \( -name '*.h' -o -name '*.hpp' \
                    -o -name '*.cpp' -o -name '*.cc' \) | sort)

format-check: deps
	clang-format-14 --dry-run -Werror $(FORMAT_FILES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
