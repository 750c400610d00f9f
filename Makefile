# Orvanta: the two everyday commands are `make run` and `make test`.
# Each one installs what is missing and builds before it does its job.

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
DATA_DIR ?= $(HOME)/.local/share/orvanta
PORT ?= 8790
BACKEND_PORT ?= 8791

.PHONY: setup build page native run test test-native test-unit test-js bench clean

setup:
	@bash scripts/setup.sh

# The page comes first: the host embeds its output as the asset table.
page:
	@node scripts/build-page.mjs

native: page
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

build: setup native

run: build
	@bash scripts/run.sh "$(DATA_DIR)" $(PORT) $(BACKEND_PORT)

test: build
	@bash scripts/test.sh

bench: build
	@bash scripts/bench.sh

clean:
	rm -rf $(BUILD_DIR)
