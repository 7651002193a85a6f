#!/usr/bin/env bash
# The server under load against nginx serving the same bytes, both on loopback, in alternation.
# Prints requests per second with 32 connections, median latency with one connection, errors,
# idle and post-load resident memory, and the time from start to the first answer.
# Usage: bench/load_vs_nginx.sh [seconds per run, default 20]   (needs a release build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
duration=${1:-20}
binary=build/velmora
[ -x "$binary" ] || { echo "build the release program first: scripts/run.sh or ninja -C build velmora"; exit 1; }
command -v wrk >/dev/null && command -v nginx >/dev/null || { echo "needs wrk and nginx (apt-get install wrk nginx-light)"; exit 1; }

work=$(mktemp -d)
trap 'kill $velmora_pid 2>/dev/null || true; nginx -p "$work" -c "$work/nginx.conf" -s stop 2>/dev/null || true; rm -rf "$work"' EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }

velmora_port=$(free_port)
start_ns=$(date +%s%N)
HOME="$work" "$binary" --port "$velmora_port" >/dev/null 2>&1 &
velmora_pid=$!
until curl -sf "http://127.0.0.1:$velmora_port/api/version" -o "$work/version.json"; do sleep 0.001; done
first_answer_ms=$(( ($(date +%s%N) - start_ns) / 1000000 ))
idle_rss=$(rss_kb $velmora_pid)

nginx_port=$(free_port)
mkdir -p "$work/logs" "$work/api"
cp "$work/version.json" "$work/api/version"
cat > "$work/nginx.conf" <<CONF
worker_processes auto;
error_log $work/logs/error.log;
pid $work/nginx.pid;
events { worker_connections 1024; }
http {
  access_log /dev/null;
  keepalive_timeout 0;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work;
    location = /api/version { default_type "application/json; charset=utf-8"; add_header Cache-Control no-store; }
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf"

run_wrk() {  # url connections seconds -> "requests_per_second median_latency_us errors"
  wrk -t"$(( $2 < 2 ? 1 : 2 ))" -c"$2" -d"$3"s --latency "$1" | python3 -c '
import re, sys
text = sys.stdin.read()
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
m = re.search(r"50%\s+([\d.]+)(us|ms|s)", text)
median = float(m.group(1)) * {"us": 1, "ms": 1000, "s": 1e6}[m.group(2)]
errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", text)
non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
total = (sum(map(int, errors.groups())) if errors else 0) + (int(non2xx.group(1)) if non2xx else 0)
print(rps, median, total)'
}

echo "Velmora on :$velmora_port, nginx on :$nginx_port, ${duration}s per run"
declare -a v32 n32 v1 n1
errors=0
for round in 1 2; do
  read -r rps _ err < <(run_wrk "http://127.0.0.1:$velmora_port/api/version" 32 "$duration"); v32+=("$rps"); errors=$((errors + err))
  read -r rps _ err < <(run_wrk "http://127.0.0.1:$nginx_port/api/version" 32 "$duration"); n32+=("$rps")
  read -r _ lat err < <(run_wrk "http://127.0.0.1:$velmora_port/api/version" 1 "$(( duration / 2 ))"); v1+=("$lat"); errors=$((errors + err))
  read -r _ lat err < <(run_wrk "http://127.0.0.1:$nginx_port/api/version" 1 "$(( duration / 2 ))"); n1+=("$lat")
  echo "round $round: 32 connections velmora ${v32[-1]} req/s, nginx ${n32[-1]} req/s; 1 connection median velmora ${v1[-1]} us, nginx ${n1[-1]} us"
done
loaded_rss=$(rss_kb $velmora_pid)
sleep 35  # idle worker threads end after 30 s
settled_rss=$(rss_kb $velmora_pid)

python3 - "${v32[*]}" "${n32[*]}" "${v1[*]}" "${n1[*]}" <<PY
import statistics, sys
v32, n32, v1, n1 = (list(map(float, a.split())) for a in sys.argv[1:5])
print(f"throughput ratio (velmora / nginx, 32 connections): {statistics.mean(v32) / statistics.mean(n32):.2f}")
print(f"median latency ratio (velmora / nginx, 1 connection): {statistics.mean(v1) / statistics.mean(n1):.2f}")
PY
echo "velmora errors (socket errors + non-2xx): $errors"
echo "resident memory: idle ${idle_rss} kB, right after load ${loaded_rss} kB, 35 s later ${settled_rss} kB"
echo "start to first answer: ${first_answer_ms} ms"
