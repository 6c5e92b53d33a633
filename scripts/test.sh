#!/usr/bin/env bash
# Builds everything and runs every test. Installs what is missing first.
# With CI=true it then also builds the test binaries with AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-asan) and runs them, and runs every fuzz
# target for 20 seconds (scripts/fuzz.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/configure.sh"
start=$SECONDS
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

start=$SECONDS
bash "$root/scripts/fuzz.sh" 20
echo "test: fuzz build and runs took $((SECONDS - start)) s"
