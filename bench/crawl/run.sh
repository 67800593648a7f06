#!/bin/bash
# Crawl throughput: builds the release benchmark and crawls generated sites served by nginx on
# 127.0.0.1 (static mode), the crawler pinned to cores 2-7 and nginx to cores 0-1, three runs of
# each site size and concurrency; prints every run and then the median and spread of each figure,
# with the machine's load before and after. Sites are written once under /tmp (about 0.5 and
# 2.5 GB) and reused.
#
#   bench/crawl/run.sh                     10,000 and 50,000 pages at concurrency 8 and 16
#   PAGES="10000" CONCURRENCY="16" RUNS=1 bench/crawl/run.sh
#
# CRAWLER_CPUS and SERVER_CPUS choose other cores ("2-7", "0,1"); BUILD another build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/bench}
PAGES=${PAGES:-10000 50000}
CONCURRENCY=${CONCURRENCY:-8 16}
RUNS=${RUNS:-3}
CRAWLER_CPUS=${CRAWLER_CPUS:-2-7}
SERVER_CPUS=${SERVER_CPUS:-0,1}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=ON -DQV_TESTS=OFF > /dev/null
cmake --build "$BUILD" --target bench_app_crawl_site -j 3
command -v nginx > /dev/null || { echo "nginx is missing (apt-get install nginx-light)"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The median and the range of one figure over the runs: "median (min–max)".
summary() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) { print "-"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%g (%g–%g)", m, v[1], v[NR] }'
}

echo "load before: $(uptime)"
for pages in $PAGES; do
  for c in $CONCURRENCY; do
    for run in $(seq "$RUNS"); do
      log="$out/$pages-$c-$run"
      taskset -c "$CRAWLER_CPUS" xvfb-run -a "$BUILD/bench/bench_app_crawl_site" --pages "$pages" \
        --concurrency "$c" --server-cpus "$SERVER_CPUS" | grep -v '^DEBUG' > "$log"
      echo "== $pages pages, concurrency $c, run $run (load $(cut -d' ' -f1-3 /proc/loadavg) after it)"
      cat "$log"
    done
  done
done
echo
echo "load after: $(uptime)"
echo
echo "| pages | C | pages/s | CPU s per 1,000 pages | peak RSS crawling (MB) | peak RSS with the answer (MB) |"
echo "|---|---|---|---|---|---|"
for pages in $PAGES; do
  for c in $CONCURRENCY; do
    logs=("$out/$pages-$c-"*)
    pps=$(for f in "${logs[@]}"; do awk '/pages per second/ { print $4 }' "$f"; done | summary)
    cpu=$(for f in "${logs[@]}"; do awk '/CPU s per 1000 pages  / { print $6 }' "$f"; done | summary)
    crawling=$(for f in "${logs[@]}"; do awk '/peak RSS, crawling/ { print $4 }' "$f"; done | summary)
    overall=$(for f in "${logs[@]}"; do awk '/peak RSS, overall/ { print $4 }' "$f"; done | summary)
    echo "| $pages | $c | $pps | $cpu | $crawling | $overall |"
  done
done
