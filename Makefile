# The two commands of the README: `make run` and `make test`.
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: run test build deps bench clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@bash scripts/run-app.sh build/$(PRESET)/bin/tarno

test: PRESET = ci
test: build
	@ctest --preset $(PRESET) -j $(JOBS)

bench: PRESET = release
bench: build
	@bash bench/run-all.sh build/$(PRESET)

clean:
	rm -rf build
