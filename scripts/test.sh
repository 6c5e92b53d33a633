#!/usr/bin/env bash
# Builds everything and runs every test. Installs what is missing first.
# With CI=true it then also builds the test binaries with AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-asan) and runs them, runs the threaded
# tests of the store and the server under ThreadSanitizer (in build-tsan), and
# runs every fuzz target for 20 seconds (scripts/fuzz.sh).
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

# The threaded tests of the store and the server under ThreadSanitizer: built
# as the sanitizer build is, only the two test binaries and the server program
# (no other library's tests), and only the tests that run threads beside each
# other: one store under concurrent calls, thread starts refused, the readers
# beside a connection, the log copier, the server's workers, listener,
# watcher and connections. A report ends the test with the sanitizer's exit
# status at once, and one in the output (of a program a test started, say)
# fails the run too.
start=$SECONDS
tsan="$build-tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQV_SANITIZE_THREAD=ON \
  -DQV_SQLCIPHER_TARBALL="$tarball" "${launcher[@]}" >/dev/null
cmake --build "$tsan" --target storage_tests server_tests
storage_threaded='StoreConcurrency.*:*ThreadStarts*:LogAside.*:StockReaders.*:Transactions.OperationsOfOneStoreRunOneAtATime'
server_threaded='*ThreadStarts*:Workers.*:HttpServerStop.*:Hosted.*:Transport.*:Http.*:OutOfMemory.*'
tsan_log="$tsan/threaded-tests.log"
(export TZ=UTC TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  "$tsan/src/storage_tests" --gtest_filter="$storage_threaded"
  "$tsan/src/server/server_tests" --gtest_filter="$server_threaded") 2>&1 | tee "$tsan_log"
if grep -q "ThreadSanitizer" "$tsan_log"; then
  echo "test: ThreadSanitizer reported (see $tsan_log)" >&2
  exit 1
fi
echo "test: thread sanitizer build and tests took $((SECONDS - start)) s"

start=$SECONDS
bash "$root/scripts/fuzz.sh" 20
echo "test: fuzz build and runs took $((SECONDS - start)) s"
