# The two set-up commands:
#   make run    install what is missing, build the interface and the program, start it
#   make test   install what is missing, build everything, run every suite
SHELL := /bin/bash
JOBS ?= $(shell nproc)
RELEASE := build/release
ASAN := build/asan
CMAKE_FLAGS := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: run test setup ui release asan unit-tests ui-tests e2e-tests package clean

run: setup ui release
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display. Start it under a virtual display instead:"; \
	  echo "  xvfb-run -a -s '-screen 0 1400x900x24' $(RELEASE)/quorvane"; \
	  exit 1; fi
	$(RELEASE)/quorvane

test: setup ui release asan
	$(MAKE) unit-tests ui-tests e2e-tests

setup:
	scripts/setup

# The Debian package of the installed program, written into build/.
package: setup ui release
	cd $(RELEASE) && cpack -G DEB -B $(CURDIR)/build
	rm -rf build/_CPack_Packages

# Skipped while ui/dist is newer than everything it is built from (about 40 s saved per start).
UI_SOURCES := ui/src ui/public ui/scripts ui/index.html ui/package.json ui/package-lock.json \
	ui/vite.config.ts ui/tsconfig.json ui/node_modules/.package-lock.json
ui:
	@if [ -f ui/package.json ]; then \
	  if [ -f ui/dist/index.html ] && [ -z "$$(find $(UI_SOURCES) -newer ui/dist/index.html \
	       -not -path 'ui/public/libs/*' -print -quit 2>/dev/null)" ]; then \
	    echo "ui: ui/dist is up to date"; \
	  else cd ui && npm run build; fi; fi

release:
	cmake -S . -B $(RELEASE) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE) -j $(JOBS)

asan:
	cmake -S . -B $(ASAN) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)

# C++ unit and integration tests, under AddressSanitizer and UndefinedBehaviorSanitizer.
unit-tests:
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=0 ctest -L unit -j $(JOBS) --output-on-failure --timeout 600

ui-tests:
	@if [ -f ui/package.json ]; then cd ui && npm test; fi

# The real program under Xvfb, and the interface in headless Chromium.
e2e-tests:
	@if [ -d $(RELEASE)/tests ]; then cd $(RELEASE) && ctest -L e2e -j $(JOBS) --output-on-failure --timeout 900; fi

clean:
	rm -rf build
