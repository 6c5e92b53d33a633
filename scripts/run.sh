#!/usr/bin/env bash
# Builds the desktop program and starts it on the default data folder
# (QUORVANTIS_DATA, else $XDG_DATA_HOME/quorvantis, else ~/.local/share/quorvantis).
# An argument is the path of a company file to open at start.
# Installs what is missing first. The books server has its own command: scripts/server.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/configure.sh"
cmake --build "$build" --target quorvantis
exec "$build/src/app/quorvantis" "$@"
