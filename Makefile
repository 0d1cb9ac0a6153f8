# The README's commands. Each installs what is missing first (scripts/setup).
BUILD ?= build
JOBS ?= 2
WERROR := $(if $(CI),ON,OFF)
CMAKE_FLAGS ?=

.PHONY: setup configure build run test bench demo install deb clean

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DTAVRELLO_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	$(BUILD)/bin/tavrello

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

bench: build
	@scripts/bench $(BUILD)

demo: build
	@scripts/demo $(BUILD)

install: build
	cmake --install $(BUILD)

deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
