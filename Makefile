# The two commands of the README: `make run` and `make test`.
PRESET ?= default
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)/.local
# The build folder that install and uninstall use.
BUILD ?= build/$(PRESET)

.PHONY: run test build deps bench clean install uninstall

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

# Puts tarno under PREFIX (bin/, share/applications/, share/icons/, share/tarno/,
# lib/tarno/), the program without its debugging symbols; the files installed
# are listed in the build's install_manifest.txt.
install: build
	@cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# Removes what the last install listed, then the folders it made if empty
# (under the prefix the manifest's bin/tarno names).
uninstall:
	@manifest="$(BUILD)/install_manifest.txt"; \
	if [ ! -f "$$manifest" ]; then echo "tarno: $$manifest not found; nothing was installed from $(BUILD)" >&2; exit 1; fi; \
	prefix="$$(sed -n 's|/bin/tarno$$||p' "$$manifest" | head -n 1)"; \
	while IFS= read -r file || [ -n "$$file" ]; do [ -z "$$file" ] || rm -f -- "$$file"; done < "$$manifest"; \
	for dir in "$$prefix/share/tarno/SpeakerDiarization" "$$prefix/share/tarno" "$$prefix/lib/tarno"; do \
	  [ -z "$$prefix" ] || rmdir -- "$$dir" 2>/dev/null || true; \
	done; \
	rm -f -- "$$manifest"; \
	echo "tarno: removed the files listed in $$manifest"

bench: PRESET = release
bench: build
	@bash bench/run-all.sh build/$(PRESET)

clean:
	rm -rf build
