# The two commands of the README: `make run` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build run test test-asan test-asan-all clang-syntax compile-alone test-tsan test-loaded bench fuzz fuzz-build clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The node and IPFS programs are fetched here only, never by `make test`.
run: build
	@bash scripts/install-deps.sh --node-programs
	./$(BUILD)/src/program/quillstone

# The desktop tests (label "desktop") need a display, a window manager and a
# session bus of their own; every other test runs without a display. What
# the tests leave running (the browser suites' shared browser) is waited for
# by tools/run_and_reap.py, so its CPU time counts in the run's.
# Tests at a time: as many as the cores, and at least four, since most of a
# test's time is spent waiting on its doubles and sockets. On two cores,
# four at a time ran the suite in 500 s of wall time and 11 CPU-minutes,
# two at a time in 891 s and 12.
TEST_JOBS ?= $(shell j=$(JOBS); [ "$$j" -ge 4 ] 2>/dev/null || j=4; echo $$j)

test: build
	tools/run_and_reap.py ctest --test-dir $(BUILD) -j $(TEST_JOBS) --output-on-failure --timeout 300 -LE desktop
	tests/desktop/session.sh ctest --test-dir $(BUILD) --output-on-failure --timeout 300 -L desktop

# The sanitizer pass: the ground and shared floors, which read what comes
# from outside (JSON, HTTP, the node's answers, files) and hold secrets,
# with their own tests, and the modules that read what phones send: the LAN
# store copy, which takes strangers' requests over the shop server and
# holds the store's keys (its build adds the shop server's modules), the
# shop's relay (nostr), the members' door and scanner (members) and the
# pairing channel (pairing). The whole suite runs in `make test`; a
# sanitizer build of more would cost more than CI's CPU budget allows.
# Built with clang, whose -O0 build takes about half of GCC's CPU time, from
# objects that also make the libFuzzer targets: with ASAN_FUZZ_SECONDS, each
# target then runs that long from its seeds (CI's short fuzz runs, with no
# build of their own; `make fuzz` is the -O1 build for longer runs).
ASAN_TESTS ?= base crypto runtime net platform home node_rpc lan_sync nostr members pairing
ASAN_FUZZ_SECONDS ?=
# The modules compiled under the sanitizers: those tested, the rest of the
# ground and shared floors, and the shop server that the LAN copy's
# strangers come through. The other modules the tests reach (the wallet's,
# the shop's, ...) only carry calls through: their libraries come from the
# plain build $(ASAN_SHARE), made first (ASAN_SHARE= builds them here too).
# Their readers of outside input stay under the sanitizers in the fuzz
# targets, which compile those files themselves.
ASAN_BUILT ?= $(ASAN_TESTS) records commands shop_server
ASAN_SHARE ?= $(BUILD)
empty :=
space := $(empty) $(empty)
comma := ,

ASAN_ENV := ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

# $(call asan_configure,<tested modules>,<modules built>,<plain build to link the others from>)
define asan_configure
	@bash scripts/install-deps.sh fuzz
	@# A folder configured for another compiler is configured afresh.
	@grep -qs '^CMAKE_CXX_COMPILER:.*clang' $(ASAN_BUILD)/CMakeCache.txt || rm -rf $(ASAN_BUILD)
	CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQS_SANITIZE=ON \
	  -DQS_SANITIZE_TESTS="$(subst $(space),;,$(1))" -DQS_SANITIZE_BUILT="$(subst $(space),;,$(2))" \
	  -DQS_SANITIZE_SHARE="$(if $(3),$(abspath $(3)))" $(CMAKE_ARGS)
endef

test-asan: deps $(if $(ASAN_SHARE),configure)
	$(call asan_configure,$(ASAN_TESTS),$(if $(ASAN_SHARE),$(ASAN_BUILT)),$(ASAN_SHARE))
	$(if $(ASAN_SHARE),t=$$(cat $(ASAN_BUILD)/shared_modules.txt 2>/dev/null); [ -z "$$t" ] || cmake --build $(ASAN_SHARE) -j $(JOBS) --target $$t)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target $(addprefix test_,$(ASAN_TESTS)) $(if $(ASAN_FUZZ_SECONDS),fuzzers)
	$(ASAN_ENV) ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure --timeout 600 -LE desktop \
	  -R '^($(subst $(space),|,$(ASAN_TESTS))):'
	$(if $(ASAN_FUZZ_SECONDS),tools/fuzz/run.sh $(ASAN_BUILD) $(ASAN_FUZZ_SECONDS))

# What clang says of the compiles the sanitizer pass above leaves to GCC: a
# syntax check of each (clang refuses some code GCC takes), with no code
# made, after `make test-asan` (same ASAN_TESTS and ASAN_FUZZ_SECONDS).
clang-syntax:
	@test -f $(ASAN_BUILD)/compile_commands.json || { echo "clang-syntax: run make test-asan first"; exit 1; }
	tools/clang_syntax.py $(ASAN_BUILD) -j $(JOBS) $(addprefix test_,$(ASAN_TESTS)) $(if $(ASAN_FUZZ_SECONDS),fuzzers)

# Each source file of the build compiled on its own, with its unit's flags,
# outside the unity units where a file before it can supply an include it
# misses (tools/compile_alone.py, a syntax check through ccache). The whole
# tree takes about 30 CPU-minutes, past what CI's budget leaves, so it is a
# developer's step: SINCE=<commit> narrows it to the files changed since
# then (a header standing for the files that include it), FILES="..." to
# those named.
SINCE ?=
FILES ?=
compile-alone: build
	tools/compile_alone.py $(BUILD) -j $(JOBS) $(if $(SINCE),--since $(SINCE)) $(FILES)

# The whole suite under AddressSanitizer and UBSan, desktop tests included:
# every module and program built with clang (not part of CI: a second
# build of everything would not fit CI's CPU budget).
ALL_TESTS := $(sort $(notdir $(patsubst %/CMakeLists.txt,%,$(wildcard tests/*/CMakeLists.txt))))

test-asan-all: deps
	$(call asan_configure,$(ALL_TESTS),,)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(ASAN_ENV) ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure --timeout 900 -LE desktop
	$(ASAN_ENV) tests/desktop/session.sh ctest --test-dir $(ASAN_BUILD) --output-on-failure --timeout 900 -L desktop

# ThreadSanitizer over the modules whose work runs on threads of their own:
# the runtime, the exit sequence, the pairing tick, the jobs cut off by a
# time limit, the shop server and the browser and phone suites that drive
# them. Not part of CI as a whole: its build is most of the program's
# again; CI runs it over the server's core alone (TSAN_TESTS=net), whose
# build is the net tests' few modules. GLib and libsecret are not
# instrumented; cmake/tsan.supp keeps their reports out.
TSAN_TESTS ?= runtime program pairing map assistant companion voice lan_sync recovery shop_server ui phone
# A pattern of suites to run, after the module's name: TSAN_SUITES=BrowserPairing
TSAN_SUITES ?=
TSAN_ENV := suppressions=$(CURDIR)/cmake/tsan.supp second_deadlock_stack=1 history_size=4

test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQS_TSAN=ON $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(addprefix test_,$(TSAN_TESTS))
	TSAN_OPTIONS="$(TSAN_ENV)" \
	  ctest --test-dir $(TSAN_BUILD) -j $(JOBS) --output-on-failure --timeout 900 -LE desktop \
	  -R '^($(subst $(space),|,$(TSAN_TESTS))):$(TSAN_SUITES)'

# The tests as CI's two cores run them beside other work: the suites of
# LOADED_TESTS and the desktop tests of LOADED_DESKTOP (CTest patterns;
# empty runs none) from the build LOADED_BUILD (made before: `make build`,
# `make test-asan`, `make test-tsan`), pinned to the cores LOADED_CORES
# (a list: 0,1), each of them kept busy by a loop of its own, each test
# repeated LOADED_REPEAT times or until it fails. A test that judges by an
# instant or by the wall time fails here where a quiet machine hides it.
LOADED_BUILD   ?= $(BUILD)
LOADED_TESTS   ?= ^(net|nostr|talk|orders|shop_server|phone_api|prices|ui|phone):
LOADED_DESKTOP ?= .
LOADED_CORES   ?= 0,1
LOADED_REPEAT  ?= 10
LOADED_JOBS    ?= 2
LOADED_CTEST = ctest --test-dir $(LOADED_BUILD) --output-on-failure --timeout 300 --repeat until-fail:$(LOADED_REPEAT)

test-loaded:
	@loops=; for core in $(subst $(comma),$(space),$(LOADED_CORES)); do \
	  taskset -c $$core sh -c 'while :; do :; done' & loops="$$loops $$!"; done; \
	trap 'kill $$loops' EXIT; trap 'exit 130' INT TERM; failed=0; \
	if [ -n '$(LOADED_TESTS)' ]; then $(ASAN_ENV) TSAN_OPTIONS="$(TSAN_ENV)" taskset -c $(LOADED_CORES) \
	  tools/run_and_reap.py $(LOADED_CTEST) -j $(LOADED_JOBS) -LE desktop -R '$(LOADED_TESTS)' || failed=1; fi; \
	if [ -n '$(LOADED_DESKTOP)' ]; then taskset -c $(LOADED_CORES) \
	  tests/desktop/session.sh $(LOADED_CTEST) -L desktop -R '$(LOADED_DESKTOP)' || failed=1; fi; \
	exit $$failed

bench: deps
	@bash scripts/install-deps.sh bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQS_BENCH=ON $(CMAKE_ARGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target benches
	@for b in $(BENCH_BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# The libFuzzer targets (fuzz/): a clang build of their own, then each run
# for FUZZ_SECONDS on one core, from its seeds in fuzz/corpus/<target>/.
# What a run finds goes to $(FUZZ_BUILD)/corpus/ and $(FUZZ_BUILD)/crashes/;
# FUZZ_TARGETS picks targets. Not part of `make test`.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=

fuzz-build:
	@bash scripts/install-deps.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQS_FUZZ=ON $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

fuzz: fuzz-build
	tools/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
