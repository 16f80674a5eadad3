#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Throughput of `orvane --mcp` (ping and tools/list lines per second) and its peak memory while fed
# a stream of maximum-length and over-long lines. Not part of the test run.
#
# Usage: bench/mcp/throughput.sh /path/to/orvane        (a release build gives the real figures)
# Needs GNU time (/usr/bin/time) and python3.
set -euo pipefail

orvane=${1:?usage: throughput.sh /path/to/orvane}
ping_lines=${PING_LINES:-1000000}
list_lines=${LIST_LINES:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work

python3 - "$work" "$ping_lines" "$list_lines" <<'PY'
import sys
work, pings, lists = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(f"{work}/ping.jsonl", "w") as f:
    for i in range(pings):
        f.write('{"jsonrpc":"2.0","id":%d,"method":"ping"}\n' % i)
with open(f"{work}/list.jsonl", "w") as f:
    for i in range(lists):
        f.write('{"jsonrpc":"2.0","id":%d,"method":"tools/list"}\n' % i)
PY

# run NAME LINES FILE: wall seconds and lines per second, the replies counted to make sure.
run() {
    local name=$1 lines=$2 file=$3
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$orvane" --mcp <"$file" >"$work/out"
    read -r seconds user system peak_kb <"$work/time"
    local replies
    replies=$(wc -l <"$work/out")
    [ "$replies" -eq "$lines" ] || { echo "$name: $replies replies for $lines lines" >&2; exit 1; }
    # Lines per CPU second as well: on a busy machine the wall clock mostly measures the others.
    awk -v n="$name" -v l="$lines" -v s="$seconds" -v c="$(awk -v u="$user" -v y="$system" 'BEGIN { print u + y }')" -v p="$peak_kb" \
        'BEGIN { printf "%-12s %9d lines: %6.2f s wall = %8.0f lines/s; %6.2f s cpu = %8.0f lines/cpu-s; peak %d KiB\n", n, l, s, (s > 0 ? l / s : 0), c, (c > 0 ? l / c : 0), p }'
}

run ping "$ping_lines" "$work/ping.jsonl"
run tools/list "$list_lines" "$work/list.jsonl"

# Peak memory: a pipe carrying maximum-length lines (answered) and over-long ones (skipped).
/usr/bin/time -f "%M" -o "$work/idle" "$orvane" --mcp </dev/null >/dev/null
python3 - <<'PY' | /usr/bin/time -f "%e %M" -o "$work/time" "$orvane" --mcp >"$work/out"
import sys
out = sys.stdout.buffer
head = b'{"jsonrpc":"2.0","id":1,"method":"ping","pad":"'
tail = b'"}'
maximal = head + b" " * (65536 - len(head) - len(tail)) + tail + b"\n"
overlong = b"[" * (1024 * 1024) + b"\n"
for _ in range(2000):
    out.write(maximal)
for _ in range(200):
    out.write(overlong)
out.write(b'{"jsonrpc":"2.0","id":2,"method":"ping"}')  # last line, no line end
PY
read -r seconds peak_kb <"$work/time"
echo "stream of 2,000 lines of 65,536 bytes + 200 lines of 1 MiB (~330 MiB) in ${seconds} s:" \
     "peak $peak_kb KiB (idle start-up: $(cat "$work/idle") KiB), $(wc -l <"$work/out") replies"
