# Front door: every target installs missing Debian packages first, then hands over to CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure run test bench install uninstall deb clean test-asan fuzz

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@bash scripts/install-deps.sh

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

run: all
	./$(BUILD)/quortaxe

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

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
	  "-DCMAKE_EXE_LINKER_FLAGS=$(SANITIZERS)"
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

# The table of performance figures (about a minute); the peers it compares with, whiptail and
# dialog, are installed when missing and left out when they cannot be.
bench: configure
	@bash scripts/install-bench-deps.sh
	cmake --build $(BUILD) -j $(JOBS) --target quortaxe benchmarks
	./$(BUILD)/bench/benchmarks

# PREFIX (default /usr/local) and DESTDIR are honoured. The list of installed files is kept
# with DESTDIR in front, since CMake's own manifest leaves it out and `make deb` rewrites it.
PREFIX ?= /usr/local
install: all
	cmake --install $(BUILD) --prefix $(PREFIX)
	sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt > $(BUILD)/installed-files.txt

uninstall:
	@test -f $(BUILD)/installed-files.txt || { echo "nothing installed from $(BUILD)"; exit 1; }
	xargs -d '\n' rm -f -- < $(BUILD)/installed-files.txt
	rm -f $(BUILD)/installed-files.txt

deb: all
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
