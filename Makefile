# The two commands of the README:
#   make run   installs what is missing, builds, registers the build and runs the reference host
#   make test  installs what is missing, builds with the sanitizers and runs every test
# CI also runs `make test-release`: the suite on the Release build that `make run` makes; that
# build also compiles the benchmark programs (not run), so a change that breaks them fails CI.
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-test
RELEASE_TEST_BUILD ?= build-release-test

.PHONY: deps build register run test test-release bench clean

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSMIRA_BUILD_TESTS=OFF -DOSMIRA_BUILD_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS)

register: build
	./scripts/register-build.sh $(BUILD)

run: register
	./scripts/run-host.sh $(BUILD)

# intercept_tls_get_addr=0: GCC 12's sanitizer runtime takes a dynamic TLS block of a
# dlopen'ed module that happens to lie 16 bytes into a page for an old glibc's block and
# reads its address and size from the two words before it; the leak check at exit then
# scans that garbage range and dies ("Tracer caught signal 11") after every test passed.
test: deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSMIRA_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:intercept_tls_get_addr=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

test-release: deps
	cmake -S . -B $(RELEASE_TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSMIRA_BUILD_BENCH=ON
	cmake --build $(RELEASE_TEST_BUILD) -j $(JOBS)
	cd $(RELEASE_TEST_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSMIRA_BUILD_TESTS=OFF -DOSMIRA_BUILD_BENCH=ON
	cmake --build build-bench -j $(JOBS)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(RELEASE_TEST_BUILD) build-bench
