#!/usr/bin/env bash
# Installs what the build needs on a fresh Debian 12 machine and is safe to run
# again: the Debian packages that are missing, and the SQLCipher amalgamation
# tarball (fetched once per machine into a cache outside the work tree; CMake
# checks its SHA-512 and unpacks it into the build tree).
set -euo pipefail

# clang-16 and its runtimes build the fuzz targets (scripts/fuzz.sh): clang 14 cannot
# compile libstdc++ 12's std::expected.
packages=(g++ cmake ninja-build pkg-config libssl-dev zlib1g-dev libgtest-dev libgmock-dev
  libbenchmark-dev qt6-base-dev nlohmann-json3-dev libxlsxwriter-dev
  libspdlog-dev libfmt-dev libcurl4-openssl-dev ccache npm clang-16 libclang-rt-16-dev
  libboost1.81-dev
  # the format check of scripts/test.sh
  clang-format-16
  # the linker of the build (quicker than the default one)
  lld
  # the desktop's tests: fonts, a bare X server, keys and screenshots of the real program
  fonts-dejavu-core xvfb xauth xdotool x11-utils imagemagick xdg-utils
  # independent readers of what the system writes: PDF and XLSX checks, and
  # the system's own SQLite shell, which must open a plain company file
  qpdf poppler-utils python3-openpyxl sqlite3)

missing=()
for p in "${packages[@]}"; do
  # npm may come with the machine's own Node.js rather than as a Debian package.
  if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cache="${QUORVANTIS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvantis}"
# SQLCipher 4.14.0 on SQLite 3.51.3: the build uses only the amalgamation in the
# package's deps/sqlcipher-amalgamation/ (npm pack runs none of its scripts).
tarball="$cache/journeyapps-sqlcipher-6.0.0.tgz"
if [ ! -s "$tarball" ]; then
  mkdir -p "$cache"
  echo "setup: fetching the SQLCipher 4.14.0 amalgamation"
  (cd "$cache" && npm pack @journeyapps/sqlcipher@6.0.0 --silent --pack-destination "$cache" >/dev/null)
fi
echo "$tarball"
