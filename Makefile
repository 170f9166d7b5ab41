# `make run` builds and starts Quorvel; `make test` builds and runs every test.
# Both install what is missing first (scripts/setup).

.PHONY: run test build setup tsan bench clean fuzz windows windows-test

JOBS ?= $(shell nproc)

setup:
	@bash scripts/setup

build: setup
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

# The native window when there is a display, else browser mode (open the address it prints).
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then ./build/bin/Quorvel; else ./build/bin/Quorvel --serve; fi

test: build
	ctest --preset default -j $(JOBS)
	@$(MAKE) --no-print-directory tsan
	@$(MAKE) --no-print-directory windows-test

# Concurrency tests again under ThreadSanitizer.
tsan: setup
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target concurrency_tests
	ctest --preset tsan -j $(JOBS)

bench: build
	./build/bin/settings_bench
	./build/bin/app_bench
	./build/bin/import_bench
	./build/bin/workbook_bench
	bash bench/store_cli_bench.sh ./build/bin/Quorvel
	./build/bin/shell_bench
	bash bench/page_call_bench.sh ./build/bin/Quorvel ./build/bin/shell_page_probe
	node bench/first_page_bench.mjs ./build/bin/Quorvel
	xvfb-run -a ./build/bin/upload_bench
	node bench/large_bill_bench.mjs ./build/bin/Quorvel

clean:
	rm -rf build build-tsan build-fuzz build-windows

# Fuzzes the control link's frame reader and message decoders, the Excel workbook reader, the
# delimited-export readers, browser mode's request heads and the settings files' reader (clang 19
# with libFuzzer), each for FUZZ_SECONDS; new inputs found go to build-fuzz/corpus-NAME.
# FUZZ_TARGETS picks some of them.
FUZZ_SECONDS ?= 300
FUZZ_TARGETS ?= frame xlsx csv http store
fuzz:
	@bash scripts/setup-fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS) --target $(addsuffix _fuzzer,$(FUZZ_TARGETS))
	@for t in $(FUZZ_TARGETS); do \
	  seeds=tests/fuzz/$$t-corpus; [ $$t = frame ] && seeds=tests/fuzz/corpus; \
	  mkdir -p build-fuzz/corpus-$$t; \
	  ./build-fuzz/bin/$${t}_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=70000 -print_final_stats=1 \
	    build-fuzz/corpus-$$t $$seeds || exit 1; \
	done

# The Windows build: both programs and the installer, cross-built with MinGW-w64 into
# build-windows/ (scripts/setup-windows installs the toolchain, Wine and NSIS); its tests run
# under Wine, after the Linux build (whose stand-ins and programs they use).
windows: setup
	@bash scripts/setup-windows
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j $(JOBS)

windows-test: windows build
	@bash scripts/windows-test
