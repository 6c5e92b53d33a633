#!/usr/bin/env bash
# The desktop's Import XML of a large file under Xvfb at 1280x800, driven by
# keys with xdotool: a new empty company (made by the interop benchmark
# program) is opened from the company list, Import XML is opened from the Go
# To palette, the file's path typed in and Enter pressed. Timed from that
# Enter to the screen that follows the import (the first change after the
# screen has held still for two seconds: the form's "Importing {file}..." is
# painted at once and nothing is painted again until the import returns);
# the peak resident memory of the program during the import less its
# resident memory just before Enter (the peak is reset through the
# program's /proc clear_refs), beside the file's size. The screens are saved
# in the run's folder, which is kept when QV_KEEP=1.
#
#   bench/import_xvfb.sh build-bench/src/app/quorvantis build-bench/bench/quorvantis-interop-bench company.xml
#
# The XML file can be made with
#   QV_BENCH_KEEP_XML=/tmp/company.xml build-bench/bench/quorvantis-interop-bench
set -euo pipefail

desktop=$(realpath "$1")
bench=$(realpath "$2")
xml=$(realpath "$3")
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done

root=$(mktemp -d /tmp/qv-import-xvfb.XXXXXX)
mkdir -p "$root/data/companies" "$root/runtime" "$root/shots"
chmod 700 "$root/runtime"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  if [ "${QV_KEEP:-0}" = 1 ]; then echo "kept $root"; else rm -rf "$root"; fi
}
trap cleanup EXIT

QV_BENCH_EMPTY_COMPANY="$root/data/companies/bench.ledger" "$bench" >/dev/null

exec 3> "$root/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$root/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$root/display")"

QUORVANTIS_DATA="$root/data" QUORVANTIS_NO_OPEN=1 XDG_RUNTIME_DIR="$root/runtime" QT_QPA_PLATFORM=xcb USER=asha \
  "$desktop" >/dev/null 2>&1 &
app_pid=$!
window=""
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --name '^Quorvantis$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no window titled Quorvantis" >&2; exit 1; }
xdotool mousemove 640 400
xdotool windowfocus --sync "$window"

shot() { import -window root "$root/shots/$1.png" 2>/dev/null; }
# Waits until the screen differs from shot $1 and holds still; saves it as $2.
settled() {
  local last=""
  for _ in $(seq 200); do
    shot "$2"
    if ! cmp -s "$root/shots/$1.png" "$root/shots/$2.png"; then
      if [ -n "$last" ] && cmp -s "$last" "$root/shots/$2.png"; then return 0; fi
      cp "$root/shots/$2.png" "$root/shots/$2.prev.png"
      last="$root/shots/$2.prev.png"
    fi
    sleep 0.1
  done
}
shot 0-start
sleep 1
shot 1-company-list
xdotool key Return                       # the only company
settled 1-company-list 2-home
xdotool key alt+g
settled 2-home 3-palette
xdotool type --delay 20 'Import XML'
sleep 0.5
xdotool key Return
settled 3-palette 4-form
xdotool type --delay 5 "$xml"
sleep 1
shot 5-typed

status_kb() { awk -v f="$1" '$1 == f { print $2 }' "/proc/$app_pid/status"; }
echo 5 > "/proc/$app_pid/clear_refs"
before=$(status_kb VmRSS:)
load=$(cut -d' ' -f1-3 /proc/loadavg)
start=$(date +%s.%N)
xdotool key Return

# The screen after the import: the first change after two still seconds.
prev="$root/shots/5-typed.png"
still_since=$(date +%s.%N)
still=0
n=0
end=""
while :; do
  n=$((n + 1))
  now="$root/shots/import-$n.png"
  import -window root "$now" 2>/dev/null
  t=$(date +%s.%N)
  if cmp -s "$prev" "$now"; then
    rm -f "$now"
    if [ "$still" = 0 ] && awk -v a="$t" -v b="$still_since" 'BEGIN { exit !(a - b >= 2) }'; then still=1; fi
  else
    if [ "$still" = 1 ]; then end=$t; cp "$now" "$root/shots/6-after-import.png"; break; fi
    prev="$now"
    still_since=$t
  fi
  awk -v a="$t" -v b="$start" 'BEGIN { exit !(a - b > 600) }' && { echo "no screen after 600 s" >&2; exit 1; }
done
peak=$(status_kb VmHWM:)
size=$(stat -c %s "$xml")
awk -v s="$start" -v e="$end" -v b="$before" -v p="$peak" -v z="$size" -v l="$load" 'BEGIN {
  printf "Import XML under Xvfb: %.2f s from Enter to the screen after the import (load average %s)\n", e - s, l
  printf "peak resident memory %.0f MB above the %.0f MB before Enter: %.2f x the %.1f MB file\n",
         (p - b) / 1e3, b / 1e3, (p - b) * 1e3 / z, z / 1e6 }'
echo "screens in $root/shots (kept with QV_KEEP=1)"
