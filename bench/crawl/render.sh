#!/bin/bash
# Rendered crawl throughput: a generated site of 1,000 pages (about 50 KB each) served by nginx on
# 127.0.0.1, crawled in static mode and then in the full rendered mode at concurrency 4 and 8.
# Prints pages per second, CPU seconds per 1,000 pages and peak memory of the program with the
# browser engine's processes, and how many of the pages static mode found each rendered run found.
# Usage: bench/crawl/render.sh [pages] [concurrency...]
# LOG_FILTER=tessaloom::render=debug adds, per page, when it committed, loaded, settled and was sent;
# bench/crawl/rendering-notes.md has the figures measured so far and where the CPU goes.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/bench}
PAGES=${1:-1000}
shift || true
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=ON -DQV_TESTS=OFF > /dev/null
cmake --build "$BUILD" --target bench_app_crawl_site -j 3
command -v nginx > /dev/null || { echo "nginx is missing (apt-get install nginx-light)"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run() { xvfb-run -a -s "-screen 0 1280x900x24" "$BUILD/bench/bench_app_crawl_site" --pages "$PAGES" "$@"; }
run --concurrency 16 --render-mode static --urls-out "$out/static"
for c in "${@:-4 8}"; do
  for n in $c; do
    run --concurrency "$n" --render-mode full --urls-out "$out/full-$n"
    # One page may be reached as /p/1 and /p/1/; whichever comes first is recorded, in either mode.
    for f in static "full-$n"; do sed 's#/*$##' "$out/$f" | sort -u > "$out/$f.pages"; done
    echo "  pages found           $(comm -12 "$out/static.pages" "$out/full-$n.pages" | wc -l) of the" \
         "$(wc -l < "$out/static.pages") static mode finds; $(comm -13 "$out/static.pages" "$out/full-$n.pages" | wc -l) it does not"
  done
done
