#!/usr/bin/env bash
# Checks the sources' format and the store's includes (check_includes.sh),
# builds everything and runs every test. Installs what is missing first.
# With CI=true it then also builds the test binaries with AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-asan) and runs them, runs the threaded
# tests of the store and the server under ThreadSanitizer (in build-tsan), and
# runs every fuzz target for 20 seconds (scripts/fuzz.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/configure.sh"
start=$SECONDS
# Every tracked C++ source in the layout of .clang-format.
(cd "$root" && git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format-16 --dry-run --Werror)
# The store's public face and the order of its rooms, and the check's own
# test on a copy of src/ with an include planted against each rule.
bash "$root/scripts/check_includes.sh"
bash "$root/scripts/check_includes.sh" --self-test
cmake --build "$build"
(cd "$build" && ctest --output-on-failure -j "$(nproc)")
[ "${CI:-}" = true ] || exit 0

echo "test: build and tests took $((SECONDS - start)) s"
# The sanitizer build: unoptimised with line tables only (the quickest to
# compile that still gives file and line in a report); only the test binaries.
start=$SECONDS
asan="$build-asan"
cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQV_SANITIZE=ON \
  -DQV_SQLCIPHER_TARBALL="$tarball" "${launcher[@]}" >/dev/null
cmake --build "$asan" --target qv_tests
(cd "$asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$(nproc)")
echo "test: sanitizer build and tests took $((SECONDS - start)) s"

# The threaded tests of the store and the server under ThreadSanitizer: built
# as the sanitizer build is, of only the test sources listed in
# qv_thread_tests (CMakeLists.txt), and the server program. A report ends the
# test binary at once and fails its test.
start=$SECONDS
tsan="$build-tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQV_SANITIZE_THREAD=ON \
  -DQV_SQLCIPHER_TARBALL="$tarball" "${launcher[@]}" >/dev/null
cmake --build "$tsan" --target qv_tests
(cd "$tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j "$(nproc)")
echo "test: thread sanitizer build and tests took $((SECONDS - start)) s"

start=$SECONDS
bash "$root/scripts/fuzz.sh" 20
echo "test: fuzz build and runs took $((SECONDS - start)) s"
