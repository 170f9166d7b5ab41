# `make run` builds and starts Quorvel; `make test` builds and runs every test.
# Both install what is missing first (scripts/setup).

.PHONY: run test build setup tsan bench clean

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

# Concurrency tests again under ThreadSanitizer.
tsan: setup
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target concurrency_tests
	ctest --preset tsan -j $(JOBS)

bench: build
	./build/bin/settings_bench
	./build/bin/app_bench
	./build/bin/shell_bench
	bash bench/page_call_bench.sh ./build/bin/Quorvel ./build/bin/shell_page_probe

clean:
	rm -rf build build-tsan
