# TPV El Velmor — build, run and test entry points.
#   make run      install what is missing, build what it runs, serve the terminal on http://127.0.0.1:3000
#                 (make run RUN_ARGS=--lan serves the tablets of the bar too)
#   make test     install, build, run every test, then print when each stage started and how
#                 long it took (stages overlap to keep both cores busy: scripts/test-stages.sh)
#   make bench    build and run the store and tpv-server benchmarks (GET /api/orders
#                 against sqlite3 building the same JSON: scripts/bench-orders.mjs), and the manager's
#                 screens over a year of orders in Chromium (scripts/bench-manager.mjs)
#   make desktop  build the client and the desktop host and open the window

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CLIENT_DIR := client
# Runs a stage and notes its time when `make test` asks (TPV_STAGE_TIMES); a no-op wrapper otherwise.
TIMED := bash $(CURDIR)/scripts/timed.sh

.PHONY: all deps build native client client-deps run test test-stages test-native test-client bench desktop clean

all: build

deps:
	@bash scripts/install-deps.sh

client-deps: deps
	@if [ -f $(CLIENT_DIR)/package.json ]; then \
	  cd $(CLIENT_DIR) && { [ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; }; \
	fi

client: client-deps
	@if [ -f $(CLIENT_DIR)/package.json ]; then cd $(CLIENT_DIR) && $(TIMED) "client build" npm run build; fi

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The desktop host packs client/dist into its binary, so the client is built first.
native: deps client $(BUILD_DIR)/CMakeCache.txt
	$(TIMED) "native build" cmake --build $(BUILD_DIR) -j $(JOBS)

build: native

# Only what `run` starts: the server and the printer tool it runs (no tests,
# no desktop host), so a first start builds little.
RUN_ARGS ?=
run: deps client $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tpv-server thermal-printer-cli
	$(BUILD_DIR)/bin/tpv-server --static $(CLIENT_DIR)/dist $(RUN_ARGS)

desktop: build
	$(BUILD_DIR)/bin/tpv-velmor

# One half at a time, in order (make test overlaps them).
test-native: native
	cd $(BUILD_DIR) && $(TIMED) "ctest" ctest --output-on-failure -j $(JOBS)

test-client: native
	@if [ -f $(CLIENT_DIR)/package.json ]; then \
	  export TPV_BUILD_DIR=$(abspath $(BUILD_DIR)); cd $(CLIENT_DIR) \
	    && $(TIMED) "client typecheck" npm run typecheck \
	    && $(TIMED) "client unit" npm run test:unit \
	    && $(TIMED) "browser suites" npm run test:e2e; \
	fi

# The stages run in a sub-make so the summary of their times prints even when one fails;
# the run still ends with the failing stage's non-zero status.
test:
	@times=$$(mktemp); status=0; \
	TPV_STAGE_TIMES=$$times $(MAKE) --no-print-directory test-stages || status=$$?; \
	$(TIMED) --report $$times; rm -f $$times; exit $$status

# The services (with the client's packages and build beside them), then the browser suites
# beside the client's unit tests and the rest of the native tree (low priority), then ctest.
test-stages: deps $(BUILD_DIR)/CMakeCache.txt
	@bash scripts/test-stages.sh $(BUILD_DIR) $(JOBS)

bench: client
	cmake -S . -B $(BUILD_DIR)-bench -DCMAKE_BUILD_TYPE=Release -DTPV_BUILD_TESTS=OFF
	cmake --build $(BUILD_DIR)-bench -j $(JOBS) --target tpv-benchmarks tpv-server
	@status=0; \
	bash scripts/bench.sh $(BUILD_DIR)-bench || status=1; \
	bash scripts/bench-server.sh $(BUILD_DIR)-bench || status=1; \
	node scripts/bench-orders.mjs $(BUILD_DIR)-bench || status=1; \
	node scripts/bench-manager.mjs $(BUILD_DIR)-bench || status=1; \
	exit $$status

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(CLIENT_DIR)/dist
