#!/usr/bin/env bash
# Section 7 of scripts/bench: Python against the C client, side by side.
# 1,000 continuous rgb32 frames of a virtual 1030 through the bridge, taken
# by the C client, by Python as copies and by Python as views; three rounds
# in turn, each figure the median of its rounds, the Python figures as
# ratios to the C client's. Needs build/linux-i386 (the bridge) and
# build/linux-x86_64 (the client library); scripts/bench builds them.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
frames=${PCIGRAB_BENCH_FRAMES:-1000}
rounds=3
out=build/bench-python
mkdir -p "$out"
gcc -O2 -Wall -Wextra -Werror -std=c99 -D_POSIX_C_SOURCE=200809L -I include bench/python/client_frames.c \
  -L build/linux-x86_64/client -lpcigrab_client -Wl,-rpath,"$root/build/linux-x86_64/client" -o "$out/client_frames"
export PCIGRAB_CLIENT_LIBRARY=$root/build/linux-x86_64/client/libpcigrab_client.so
export PCIGRAB_BRIDGE=$root/build/linux-i386/bridge/pcigrab-bridge
export PYTHONPATH=$root/python PYTHONDONTWRITEBYTECODE=1

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
: >"$out/c.txt"; : >"$out/copies.txt"; : >"$out/views.txt"
for _ in $(seq "$rounds"); do
  timeout 300 "$out/client_frames" "$frames" >>"$out/c.txt"
  timeout 300 /usr/bin/python3 bench/python/python_frames.py copies "$frames" >>"$out/copies.txt"
  timeout 300 /usr/bin/python3 bench/python/python_frames.py views "$frames" >>"$out/views.txt"
done
c=$(median <"$out/c.txt")
copies=$(median <"$out/copies.txt")
views=$(median <"$out/views.txt")
echo "$frames continuous rgb32 frames (768 x 576) of a virtual 1030 through the bridge, median of $rounds rounds"
echo "taken in turn; $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg):"
echo
echo "| taker | frames/s | ratio to the C client | goal |"
echo "|---|---:|---:|---|"
awk -v c="$c" -v copies="$copies" -v views="$views" 'BEGIN {
  printf "| C client (next_frame, release) | %.0f | 1.00 | |\n", c
  printf "| Python, copies (iterating the stream) | %.0f | %.2f | |\n", copies, copies / c
  printf "| Python, views (Stream.view) | %.0f | %.2f | >= 0.90: %s |\n", views, views / c, (views / c >= 0.9 ? "met" : "not met")
}'
