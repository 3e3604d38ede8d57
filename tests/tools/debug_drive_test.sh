#!/usr/bin/env bash
# Starts the program on the synthetic title with its debug channel on a free port, runs
# tools/debug_drive against it, and ends the run with the quit word: the drive must pass and the
# program must end with 0 after logging the quit.
#   debug_drive_test.sh PROGRAM DRIVE-SCRIPT
set -euo pipefail
program=$1
drive=$2
command -v curl >/dev/null || { echo "curl is not installed"; exit 0; }

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

TANDREL_DEBUG_SERVER=$port TANDREL_NOPACE=1 TANDREL_WATCHDOG=0 XDG_CONFIG_HOME="$work/config" \
  XDG_DATA_HOME="$work/data" "$program" 2>"$work/log" &
pid=$!
for _ in $(seq 200); do
  grep -q "listening on http://127.0.0.1:$port/command" "$work/log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { echo "the program ended before it listened:"; cat "$work/log"; exit 1; }
  sleep 0.1
done

status=0
"$drive" "$port" scratch/dbgsrv.token || status=$?
answer=$(curl --silent --noproxy '*' --max-time 10 --header "X-Tandrel-Token: $(<scratch/dbgsrv.token)" \
  --data-binary quit "http://127.0.0.1:$port/command")
code=0
wait "$pid" || code=$?
if [ "$status" -ne 0 ] || [ "$answer" != "quitting" ] || [ "$code" -ne 0 ] ||
   ! grep -q "was asked to quit after" "$work/log"; then
  echo "drive $status, quit answer '$answer', exit code $code; the program's log:"
  tail -40 "$work/log"
  exit 1
fi
