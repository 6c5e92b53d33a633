#!/usr/bin/env bash
# The store's small public face and the order of its rooms, read from the
# #include lines of the sources (tests aside: a *_test.cpp or *_test.hpp may
# reach into any room, to plant damage for instance):
#   1. outside src/storage, a source includes of the store only its public
#      headers, storage/store.hpp and storage/file/*.hpp;
#   2. inside src/storage, a room includes only itself and the rooms before
#      it, in this order: sql, schema, masters, file, derived, journal,
#      posting, reads, and the store's operations at the root.
# Every include against a rule is printed as "FILE:LINE: ..." and the check
# fails. --self-test runs the check on a temporary copy of src/ as it is
# (which passes) and with an include planted against each rule (which fails).
#
#   bash scripts/check_includes.sh            # the work tree's src/
#   bash scripts/check_includes.sh some/src   # another tree
#   bash scripts/check_includes.sh --self-test
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# check SRC: prints what breaks a rule, exit status 1 when something does.
check() {
  local src="$1"
  (cd "$src" && grep -rnH --include='*.cpp' --include='*.hpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"storage/' .) |
    awk -F: '
      BEGIN {
        n = split("sql schema masters file derived journal posting reads", rooms, " ")
        for (i = 1; i <= n; i++) rank[rooms[i]] = i
        rank["root"] = n + 1
        bad = 0
      }
      # The room of a path under storage/: its first folder, or the root.
      function room(path,   parts, k) {
        k = split(path, parts, "/")
        return k == 2 ? "root" : parts[2]
      }
      {
        file = substr($1, 3)   # without "./"
        line = $2
        text = $0
        sub(/^[^:]*:[^:]*:/, "", text)
        included = text
        sub(/^[^"]*"/, "", included)
        sub(/".*$/, "", included)
        if (file ~ /_test\.(cpp|hpp)$/) next
        if (file !~ /^storage\//) {
          if (included == "storage/store.hpp" || included ~ /^storage\/file\/[^\/]+\.hpp$/) next
          printf "src/%s:%s: includes %s: outside src/storage only storage/store.hpp and storage/file/*.hpp are the store'\''s to include\n", file, line, included
          bad = 1
          next
        }
        from = room(file)
        to = room(included)
        if (!(from in rank) || !(to in rank)) {
          printf "src/%s:%s: includes %s: the rooms of the store are sql, schema, masters, file, derived, journal, posting, reads and the root; %s is none of them\n", file, line, included, (from in rank) ? to : from
          bad = 1
          next
        }
        if (rank[to] > rank[from]) {
          printf "src/%s:%s: includes %s: the room %s comes before %s and includes only the rooms before it\n", file, line, included, from, to
          bad = 1
        }
      }
      END { exit bad }'
}

# The same check on a temporary copy of src/: clean it passes, and with a
# planted include against either rule it fails, naming the planted file.
self_test() {
  local tmp
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' RETURN
  cp -r "$root/src" "$tmp/src"
  if ! check "$tmp/src" >"$tmp/out"; then
    cat "$tmp/out"
    echo "check_includes self-test: the copy of src/ as it is should pass" >&2
    return 1
  fi
  # A test may reach into any room.
  printf '#include "storage/journal/revisions.hpp"\n' >"$tmp/src/ui/lists/planted_test.cpp"
  check "$tmp/src" >"$tmp/out" || { cat "$tmp/out"; echo "check_includes self-test: a test's include was refused" >&2; return 1; }
  local planted
  for planted in 'ui/lists/planted.cpp:storage/journal/revisions.hpp' 'app/planted.hpp:storage/sql/query.hpp' \
    'server/planted.cpp:storage/posting/drafts.hpp' 'storage/sql/planted.cpp:storage/reads/report_load.hpp' \
    'storage/file/planted.cpp:storage/derived/derived.hpp' 'storage/reads/planted.cpp:storage/store.hpp' \
    'storage/extra/planted.cpp:storage/sql/query.hpp'; do
    local file="${planted%%:*}" header="${planted#*:}"
    mkdir -p "$(dirname "$tmp/src/$file")"
    printf '#pragma once\n\n#include "%s"\n' "$header" >"$tmp/src/$file"
    if check "$tmp/src" >"$tmp/out" || ! grep -q "^src/$file:3: includes $header" "$tmp/out"; then
      cat "$tmp/out"
      echo "check_includes self-test: src/$file including $header was not refused" >&2
      return 1
    fi
    rm "$tmp/src/$file"
  done
  echo "check_includes self-test: passed"
}

case "${1:-}" in
  --self-test) self_test ;;
  "") check "$root/src" ;;
  *) check "$1" ;;
esac
