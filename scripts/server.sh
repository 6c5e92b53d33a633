#!/usr/bin/env bash
# Builds the books server and starts it on the default data folder
# (QUORVANTIS_DATA, else $XDG_DATA_HOME/quorvantis, else ~/.local/share/quorvantis).
# Arguments go to the server: --data DIR, --bind HOST:PORT, --help.
# Installs what is missing first.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/configure.sh"
cmake --build "$build" --target quorvantis-server
exec "$build/src/server/quorvantis-server" "$@"
