#!/usr/bin/env bash
# Puts the loopback server under load: GET /healthz over 32 concurrent connections (the server's cap)
# with wrk, then prints requests per second and the server's resident memory.
#
# usage: bench/healthz-load.sh [duration]      (default 10s; ZORV_BUILD_DIR as for ./zorv)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZORV_BUILD_DIR:-$root/build}"
duration="${1:-10s}"

command -v wrk >/dev/null || { echo "healthz-load: wrk is missing (scripts/install-deps installs it)" >&2; exit 1; }
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target healthz_server --parallel 4 >/dev/null

out="$(mktemp)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -f "$out"
}
trap cleanup EXIT

"$build/healthz_server" 0 >"$out" &
server_pid=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/^port \([0-9]*\)$/\1/p' "$out")"
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "healthz-load: the server did not start" >&2; exit 1; }
  sleep 0.05
done
[ -n "$port" ] || { echo "healthz-load: the server did not report its port" >&2; exit 1; }

kib() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB$/\1/p" "/proc/$server_pid/status"; }
idle_rss="$(kib VmRSS)"

report="$(wrk --threads 4 --connections 32 --duration "$duration" --latency "http://127.0.0.1:$port/healthz")"
after_rss="$(kib VmRSS)"
peak_rss="$(kib VmHWM)"
kill -0 "$server_pid" 2>/dev/null || { echo "healthz-load: the server died under load" >&2; exit 1; }

echo "$report"
echo
echo "requests per second: $(awk '/^Requests\/sec:/ {print $2}' <<<"$report")"
echo "non-2xx answers:     $(awk '/Non-2xx/ {print $5; found=1} END {if (!found) print 0}' <<<"$report")"
echo "socket errors:       $(awk -F': ' '/Socket errors/ {print $2; found=1} END {if (!found) print "none"}' <<<"$report")"
echo "server resident memory: ${idle_rss} KiB idle, ${after_rss} KiB after the run, ${peak_rss} KiB peak"
