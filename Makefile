# Front door: `make run` builds and starts the program, `make test` runs every test.
BUILD       ?= build
BUILD_ASAN  ?= build-asan
BUILD_FUZZ  ?= build-fuzz
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DQUILLOCK_WERROR=ON
endif
FUZZ_SECONDS ?= 20

.PHONY: all run start samples build regen-docs test test-sanitize bench bench-compare bench-mount bench-deps fuzz deps format install install-files uninstall package screenshots clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The program starts in $(TRY), a scratch directory of sample files made for
# trying it, or with DIR=path in that directory (relative to this one).
# `make start` starts the program already built, without building it.
TRY ?= $(BUILD)/try
run:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target quillock
	@$(MAKE) --no-print-directory start

# One short line before the program starts and one after it ends, where an
# error report may have covered the first: where the program is and how to
# read its manual from this tree.
RUN_IN = $(if $(DIR),$(DIR),$(TRY))
start:
ifeq ($(DIR),)
	@$(MAKE) --no-print-directory samples
endif
	@echo "Starting $(BUILD)/quillock in $(RUN_IN); manual: man ./doc/quillock.1"
	@cd "$(RUN_IN)" && "$(abspath $(BUILD))/quillock"; status=$$?; \
	  echo "The program is $(BUILD)/quillock; its manual: man ./doc/quillock.1"; exit $$status

# Made once and kept, so what was encrypted stays encrypted for the next
# run; remove $(TRY) to start over. A letter, a photo-sized binary, a file
# whose long name shows as an alias, and a read-only file.
samples:
	@mkdir -p "$(TRY)"
	@[ -e "$(TRY)/LETTER.TXT" ] || printf '%s\n' "Dear reader," "" \
	  "This letter is here to be encrypted. Choose Encrypt a File, type LETTER.TXT," \
	  "give a password twice, then look at the file: it starts with Quillock and" \
	  "the rest is unreadable. Decrypt a File with the same password brings it back." \
	  "" "Yours, the Quillock Project" >"$(TRY)/LETTER.TXT"
	@[ -e "$(TRY)/PHOTO.JPG" ] || { printf '\377\330\377\340\000\020JFIF\000'; \
	  head -c 2500000 /dev/urandom; } >"$(TRY)/PHOTO.JPG"
	@[ -e "$(TRY)/Notes from the planning meeting.txt" ] || \
	  printf '%s\n' "A file with a long name and spaces: the program shows it as an" \
	  "alias such as NOTESF~1.TXT, and the file keeps its own name." \
	  >"$(TRY)/Notes from the planning meeting.txt"
	@[ -e "$(TRY)/READONLY.TXT" ] || { printf '%s\n' \
	  "This file is read-only: the program refuses to change it." >"$(TRY)/READONLY.TXT" && \
	  chmod a-w "$(TRY)/READONLY.TXT"; }

# The man page's OPTIONS and the completion scripts, written again from the
# option table (src/cli/option_table.cpp); a test fails until this is run.
regen-docs:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target quillock_regen_docs
	./$(BUILD)/quillock_regen_docs .

deps:
	@sh tools/install-test-deps.sh

test: deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DQUILLOCK_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# `make bench` runs the Google Benchmark binary, then bench/compare at a modest size
# (COMPARE_SIZE, COMPARE_BATCH, COMPARE_SPARSE, COMPARE_SELECTOR) so that it stays within a
# few minutes. `make bench-compare` runs the full side-by-side comparison alone: SIZE=1G, N=3
# rounds, batches of 2,000 and 20,000 files, a 5 GiB sparse file and the selector on 100,000
# entries by default, e.g. `make bench-compare SIZE=1G N=5`.
COMPARE_SIZE  ?= 64M
COMPARE_BATCH ?= 200
COMPARE_SPARSE ?= 512M
COMPARE_SELECTOR ?= 20000
SIZE  ?= 1G
N     ?= 3
BATCH ?= 2000 20000

bench: deps bench-deps build
	./$(BUILD)/quillock_bench
	SIZE=$(COMPARE_SIZE) N=$(N) BATCH="$(COMPARE_BATCH)" SPARSE=$(COMPARE_SPARSE) \
	  SELECTOR=$(COMPARE_SELECTOR) QUILLOCK=$(BUILD)/quillock bench/compare

bench-compare: bench-deps build
	SIZE=$(SIZE) N=$(N) BATCH="$(BATCH)" QUILLOCK=$(BUILD)/quillock bench/compare

# `make bench-mount`: a file of MOUNT_MIB MiB read through `quillock mount`, through a
# passthrough FUSE floor and by `decrypt -c`, N rounds (root, /dev/fuse).
MOUNT_MIB ?= 1024
bench-mount: build
	./$(BUILD)/quillock_mount_bench $(BUILD)/quillock $(MOUNT_MIB) $(N)

# ccrypt, age and openssl for bench/compare; the tests do not need them.
bench-deps:
	@sh tools/install-bench-deps.sh

# Each fuzz target runs for a bounded time from an empty corpus. This build leaves the mount
# out, so that the program without mount support is built too.
fuzz: deps
	CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLOCK_FUZZ=ON -DQUILLOCK_MOUNT=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	@set -e; for f in $(BUILD_FUZZ)/fuzz_*; do \
	  [ -x "$$f" ] || continue; echo "fuzzing $$f for $(FUZZ_SECONDS)s"; \
	  "$$f" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=0 >$$f.log 2>&1 || { tail -40 $$f.log; exit 1; }; \
	done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

install: build
	@$(MAKE) --no-print-directory install-files

# Installs what $(BUILD) holds, without building it, and keeps the list of
# the files installed for make uninstall in $(BUILD)/installed_files.txt
# (CMake's install_manifest.txt beside it is written again by every cpack run,
# with the package's paths).
install-files:
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))
	@cp "$(BUILD)/install_manifest.txt" "$(BUILD)/installed_files.txt"

# Removes the files the last make install put in place, and the program's own
# documentation directory; other directories stay.
uninstall:
	@list="$(BUILD)/installed_files.txt"; \
	if [ ! -f "$$list" ]; then \
	  echo "nothing to uninstall: $$list is missing (make install writes it)"; exit 1; fi; \
	while IFS= read -r file || [ -n "$$file" ]; do \
	  [ -n "$$file" ] || continue; \
	  if [ -e "$$file" ] || [ -L "$$file" ]; then rm -f -- "$$file" && echo "removed $$file"; fi; \
	  dir=$$(dirname -- "$$file"); \
	  if [ "$$(basename -- "$$dir")" = quillock ]; then rmdir -- "$$dir" 2>/dev/null || true; fi; \
	done <"$$list"; \
	rm -f -- "$$list"

# The README's pictures, from real runs of the program's screens.
screenshots: build
	./$(BUILD)/quillock_screenshots doc/screenshots

package: build
	cd $(BUILD) && cpack

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)
