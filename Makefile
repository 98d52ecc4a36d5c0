# The two commands of the README: `make run` and `make test`.
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: run test build deps bench clean

deps:
	@bash scripts/install-deps.sh

configure_and_build = cmake --preset $(PRESET) >/dev/null && cmake --build --preset $(PRESET) -j $(JOBS)

build: deps
	@$(configure_and_build)

run: build
	@bash scripts/run-app.sh build/$(PRESET)/bin/tarno

# Prints at its end how long the build and the tests took.
test: PRESET = ci
test: deps
	@start=$$(date +%s); \
	$(configure_and_build) || exit $$?; \
	built=$$(date +%s); \
	ctest --preset $(PRESET) -j $(JOBS); status=$$?; \
	done=$$(date +%s); \
	echo "tarno: build $$((built - start)) s, tests $$((done - built)) s"; \
	exit $$status

bench: PRESET = release
bench: build
	@bash bench/run-all.sh build/$(PRESET)

clean:
	rm -rf build
