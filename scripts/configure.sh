# Sourced by run.sh and test.sh: installs what is missing and configures the
# build folder $build (QUORVANTIS_BUILD, else build/ in the work tree) with the
# SQLCipher tarball and, where ccache exists, the compiler cache. Sets $root,
# $tarball, $build and the array $launcher for further configure steps.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tarball="$(bash "$root/scripts/setup.sh" | tail -n 1)"
build="${QUORVANTIS_BUILD:-$root/build}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  # Set with each compile, so that a plain ninja run in the build folder
  # caches alike; the precompiled headers (cmake/compile_time.cmake) are
  # cached only with this sloppiness.
  ccache="env;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1;CCACHE_SLOPPINESS=pch_defines,time_macros;ccache"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER="$ccache" -DCMAKE_C_COMPILER_LAUNCHER="$ccache")
fi
# Optimised without debug information: the line tables and symbols of a
# debugger cost a third of the compile time, and a test failure's report comes
# from the sanitizer build, which keeps its line tables.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DQV_SQLCIPHER_TARBALL="$tarball" "${launcher[@]}" >/dev/null
