#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/CMakeLists.txt, clang with libFuzzer and both
# sanitizers) and runs each for a bounded time, as many at once as there are
# cores:
#     scripts/fuzz.sh [seconds per target, default 60] [target...]
# Each run starts from the seed corpus fuzz/corpus/<target>/ and from what
# earlier runs found (kept in build-fuzz/corpus/<target>/, never in the repo).
# A crash, a leak, an input slower than 10 s, more than 2048 MB in all or a
# single allocation above 512 MB fails the run: the input is kept as
# build-fuzz/artifacts/<target>-*, and `build-fuzz/<target> <that file>`
# replays it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift $(( $# > 0 ? 1 : 0 ))
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh [seconds per target] [target...]" >&2
  exit 2
fi
build="${QUORVANTIS_BUILD:-$root/build}-fuzz"
tarball="$(bash "$root/scripts/setup.sh" | tail -n 1)"

# clang 16 or later: libstdc++ 12's std::expected needs it (scripts/setup.sh installs clang-16).
cxx="${QV_FUZZ_CXX:-}"
if [ -z "$cxx" ]; then
  for c in clang++-16 clang++-17 clang++-18 clang++-19 clang++; do
    if command -v "$c" >/dev/null 2>&1; then cxx="$c"; break; fi
  done
fi
if [ -z "$cxx" ]; then
  echo "fuzz: no clang++ found: run scripts/setup.sh" >&2
  exit 1
fi
cc="${cxx/clang++/clang}"
command -v "$cc" >/dev/null 2>&1 || cc=clang

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  # Set with each compile, so that a plain ninja run in the build folder
  # caches alike; the precompiled headers (cmake/compile_time.cmake) are
  # cached only with this sloppiness.
  ccache="env;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1;CCACHE_SLOPPINESS=pch_defines,time_macros;ccache"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$ccache" -DCMAKE_C_COMPILER_LAUNCHER="$ccache")
fi
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DQV_SQLCIPHER_TARBALL="$tarball" "${launcher[@]}" >/dev/null
if ! cmake --build "$build" >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  echo "fuzz: the build failed" >&2
  exit 1
fi
grep -A3 'warning:' "$build/build.log" || true

# Every target with its dictionary, or only those named.
declare -A dict=()
targets=()
while read -r name dictionary; do
  [ -n "$name" ] || continue
  dict[$name]="${dictionary:-}"
  targets+=("$name")
done <"$build/fuzz_targets.txt"
if [ $# -gt 0 ]; then
  for t in "$@"; do
    [ -n "${dict[$t]+set}" ] || { echo "fuzz: no target $t (have: ${targets[*]})" >&2; exit 2; }
  done
  targets=("$@")
fi

mkdir -p "$build/logs" "$build/artifacts"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
# Function names and lines in the reports when a symbolizer is at hand.
for s in llvm-symbolizer-16 llvm-symbolizer; do
  if command -v "$s" >/dev/null 2>&1; then export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v "$s")}"; break; fi
done

run_one() {
  local t="$1" args=()
  mkdir -p "$build/corpus/$t"
  [ -n "${dict[$t]}" ] && args+=(-dict="${dict[$t]}")
  args+=("$build/corpus/$t")  # new finds go to the first folder
  [ -d "$root/fuzz/corpus/$t" ] && args+=("$root/fuzz/corpus/$t")
  "$build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" "${args[@]}" >"$build/logs/$t.log" 2>&1
}

echo "fuzz: ${#targets[@]} targets, ${seconds} s each, $(nproc) at a time"
jobs_max="$(nproc)"
declare -A pid_of=()
failed=()
finish() {  # waits for the target's run and reports it
  local t="$1" stats
  if wait "${pid_of[$t]}"; then
    stats="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$build/logs/$t.log" | tail -n 1 |
      sed -E 's/^#([0-9]+)[[:space:]]+DONE +cov: ([0-9]+) .*corp: ([0-9]+).*/\1 runs, coverage \2, corpus \3/')" || true
    echo "fuzz: $t ok (${stats:-no stats})"
  else
    failed+=("$t")
    echo "fuzz: $t FAILED, log $build/logs/$t.log:"
    grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written|out-of-memory|leak' "$build/logs/$t.log" | head -n 20 | sed 's/^/    /'
    echo "    replay: $build/$t $build/artifacts/$t-<file>"
  fi
}
running=()
for t in "${targets[@]}"; do
  if [ ${#running[@]} -ge "$jobs_max" ]; then
    finish "${running[0]}"
    running=("${running[@]:1}")
  fi
  run_one "$t" &
  pid_of[$t]=$!
  running+=("$t")
done
for t in "${running[@]}"; do finish "$t"; done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
