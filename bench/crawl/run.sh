#!/bin/bash
# Crawl throughput: builds the release benchmark and crawls generated sites of 10,000 and 50,000
# pages served by nginx on 127.0.0.1 (static mode, 16 workers). Sites are written once under /tmp
# (about 0.5 and 2.5 GB) and reused. Usage: bench/crawl/run.sh [pages...]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=ON -DQV_TESTS=OFF > /dev/null
cmake --build "$BUILD" --target bench_app_crawl_site -j "$(nproc)"
command -v nginx > /dev/null || { echo "nginx is missing (apt-get install nginx-light)"; exit 1; }
for pages in "${@:-10000 50000}"; do
  for n in $pages; do
    echo "== $n pages"
    xvfb-run -a "$BUILD/bench/bench_app_crawl_site" --pages "$n" --concurrency 16
  done
done
