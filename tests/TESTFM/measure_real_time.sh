#!/usr/bin/env bash
# Measures the tester in real time: the timer tick rate against the host's clock and the CPU
# it uses, idle and with a tune repeating. Prints figures; it is not a test.
#   tests/TESTFM/measure_real_time.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-30}
testfm=$(realpath "$build/TESTFM/testfm")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A block of one tune, a note held for about two seconds (division 48 at the start tempo).
python3 - <<'PY'
import struct
track = bytes([0x00, 0x90, 60, 100]) + bytes([0x81, 0x60, 0x80, 60, 0]) + bytes([0x00, 0xFF, 0x2F, 0x00])
smf = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 48) + b"MTrk" + struct.pack(">I", len(track)) + track
open("m.blk", "wb").write(bytes([1, 0]) + struct.pack("<H", 4) + smf)
PY

run() {  # $1: keys typed at the start; the run ends with SIGINT after $seconds
    mkfifo keys.fifo
    "$testfm" --stats m.blk < keys.fifo > /dev/null 2> stats.txt &
    local pid=$!
    exec 3> keys.fifo
    printf '%s' "$1" >&3
    sleep "$seconds"
    kill -INT "$pid"
    wait "$pid" || true
    exec 3>&-
    rm -f keys.fifo
    cat stats.txt
}

echo "idle, ${seconds} s:"
run ""
echo "tune 0 repeating, ${seconds} s:"
run "!"
