#!/usr/bin/env bash
# Builds the programs and starts the books server on the default data folder
# (QUORVANTIS_DATA, else $XDG_DATA_HOME/quorvantis, else ~/.local/share/quorvantis).
# Arguments go to the server: --data DIR, --bind HOST:PORT, --help.
# Installs what is missing first.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tarball="$(bash "$root/scripts/setup.sh" | tail -n 1)"
build="${QUORVANTIS_BUILD:-$root/build}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_SQLCIPHER_TARBALL="$tarball" "${launcher[@]}" >/dev/null
cmake --build "$build" --target quorvantis-server
exec "$build/src/server/quorvantis-server" "$@"
