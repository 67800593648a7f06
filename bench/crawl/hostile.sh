#!/bin/bash
# Peak memory while crawling a hostile site (bench/crawl/hostile_site.hpp: compression bombs,
# endless, huge and binary bodies, deep nesting, links by the hundred thousand, huge and endless
# heads, slow drips, redirect loops, traps), in static mode with 16 workers. The site's own server
# runs in a process of its own and is not counted. Usage: bench/crawl/hostile.sh [concurrency]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=ON -DQV_TESTS=OFF > /dev/null
cmake --build "$BUILD" --target bench_app_crawl_site -j 3
xvfb-run -a "$BUILD/bench/bench_app_crawl_site" --hostile 1 --concurrency "${1:-16}"
