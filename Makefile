# Front door: every target installs missing Debian packages first, then hands over to CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The build's own make runs below this one; its "Entering directory" lines say nothing here.
MAKEFLAGS += --no-print-directory

.PHONY: all program deps configure run demo test test-faults bench install uninstall deb clean test-asan fuzz

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program and its compressed manual page, nothing of the tests.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target quortaxe installed_documents

deps:
	@bash scripts/install-deps.sh

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

run: program
	./$(BUILD)/quortaxe

# A few sample plane files in a fresh temporary directory, and the program started there.
demo: program
	@bash scripts/demo.sh $(BUILD)/quortaxe

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The fault sweep: a whole session in a pseudo-terminal once without faults under strace, to
# count every system call it makes, then once for every occurrence of every call with that call
# failing (and every read and write made short), one session a core. Prints the figure and the
# command that reproduces each unsound point, and fails when there is one. Its files:
# $(BUILD)/fault-sweep/report.txt and results.tsv.
test-faults: all
	./$(BUILD)/tests/faults/fault_sweep --out $(BUILD)/fault-sweep

# The whole test suite again, built with AddressSanitizer (LeakSanitizer included) and
# UndefinedBehaviorSanitizer; the first fault stops the test that meets it. (With the
# sanitizers, g++ 12 warns falsely of uninitialised members inside the library's std::regex.)
ASAN_BUILD ?= build-asan
SANITIZERS = -fsanitize=address,undefined -fno-sanitize-recover=all
SANITIZER_OPTIONS = ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:check_initialization_order=1 \
                    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
test-asan: deps
	@test -f $(ASAN_BUILD)/CMakeCache.txt || cmake -S . -B $(ASAN_BUILD) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_CXX_FLAGS=$(SANITIZERS) -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS \
	  -Wno-maybe-uninitialized" \
	  "-DCMAKE_EXE_LINKER_FLAGS=$(SANITIZERS)" -DQUORTAXE_FORTIFY=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZER_OPTIONS) ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets (clang), each run for FUZZ_SECONDS from its seed corpus in fuzz/corpus.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	@bash scripts/install-deps.sh fuzz
	@test -f $(FUZZ_BUILD)/CMakeCache.txt || cmake -S fuzz -B $(FUZZ_BUILD) \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The table of performance figures (several minutes); the peers it compares with, whiptail and
# dialog, are installed when missing and left out when they cannot be.
bench: configure
	@bash scripts/install-bench-deps.sh
	cmake --build $(BUILD) -j $(JOBS) --target quortaxe benchmarks
	./$(BUILD)/bench/benchmarks

# PREFIX (default /usr/local) and DESTDIR are honoured. The record of installed files
# (INSTALL_RECORD, with DESTDIR in front) gathers every install from this build, so that
# `make uninstall` removes them all; CMake's own manifest for the component is folded into it
# and removed, which leaves the build's install_manifest.txt to `cmake --install` and cpack.
# The record also names, each with "/" at its end, the directories an install created at or
# below PREFIX: a first install into a scratch directory names the files, and those of their
# directories missing under DESTDIR and PREFIX are noted before the real install makes them.
PREFIX ?= /usr/local
INSTALL_RECORD ?= $(BUILD)/installed-files.txt
INSTALL_PROBE = $(BUILD)/install-probe
install: program
	@rm -rf "$(INSTALL_PROBE)"
	@DESTDIR="$(abspath $(INSTALL_PROBE))" \
	  cmake --install $(BUILD) --prefix "$(PREFIX)" --component program > /dev/null
	@rm -rf "$(INSTALL_PROBE)"
	@bash scripts/new-install-directories.sh "$(PREFIX)" "$(DESTDIR)" \
	  < $(BUILD)/install_manifest_program.txt > $(INSTALL_RECORD).directories
	cmake --install $(BUILD) --prefix "$(PREFIX)" --component program
	{ sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest_program.txt; echo; \
	  cat $(INSTALL_RECORD).directories; } | grep -v '^$$' | \
	  sort -u - $(wildcard $(INSTALL_RECORD)) > $(INSTALL_RECORD).new
	mv $(INSTALL_RECORD).new $(INSTALL_RECORD)
	rm -f $(BUILD)/install_manifest_program.txt $(INSTALL_RECORD).directories

# The files first, then the directories the installs created, the deepest first, each only
# when it is empty: a directory that holds anything else stays, and so do those above it.
uninstall:
	@test -f $(INSTALL_RECORD) || { echo "nothing installed from $(BUILD)"; exit 1; }
	grep -v '/$$' $(INSTALL_RECORD) | xargs -r -d '\n' rm -f --
	grep '/$$' $(INSTALL_RECORD) | sort -r | while IFS= read -r directory; do \
	  if [ -d "$$directory" ]; then rmdir --ignore-fail-on-non-empty -- "$$directory"; fi; \
	done
	rm -f $(INSTALL_RECORD)

# The package, then lintian's verdict on it: errors and warnings fail the target.
deb: program
	@bash scripts/install-deps.sh package
	cd $(BUILD) && cpack -G DEB
	lintian --display-info --fail-on error,warning "$$(ls -t $(BUILD)/quortaxe_*.deb | head -n 1)"

clean:
	rm -rf $(BUILD)
