#!/bin/bash
# Crawl throughput: builds the release benchmark and crawls generated sites served by nginx on
# 127.0.0.1 (static mode), the crawler pinned to cores 2-7 and nginx to cores 0-1, three runs of
# each site, size and concurrency; prints every run and then the median and spread of each figure,
# with the machine's load before and after. Two generated sites: "web", shaped like users' sites
# (bench/crawl/web_site.hpp: page sizes with a long tail, the word list's vocabulary, windows-1252
# pages; it needs /usr/share/dict/words from wamerican), and "uniform" (bench/crawl/site.hpp: 50 KB
# pages of an 80-word vocabulary). Then, when python3-doc is installed, one crawl of its HTML as a
# real documentation site. Sites are written once under /tmp (about 0.75 and 3.7 GB for web, 0.5
# and 2.5 GB for uniform) and reused.
#
#   bench/crawl/run.sh                     both sites, 10,000 and 50,000 pages at concurrency 8 and 16
#   SITES=web PAGES="10000" CONCURRENCY="16" RUNS=1 bench/crawl/run.sh
#
# CRAWLER_CPUS and SERVER_CPUS choose other cores ("2-7", "0,1"); BUILD another build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build/bench}
SITES=${SITES:-web uniform}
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

case " $SITES " in *" web "*)
  [ -r /usr/share/dict/words ] || { echo "/usr/share/dict/words is missing (apt-get install wamerican)"; exit 1; }
esac
DOCS=/usr/share/doc/python3-doc/html

echo "load before: $(uptime)"
for site in $SITES; do
  for pages in $PAGES; do
    for c in $CONCURRENCY; do
      for run in $(seq "$RUNS"); do
        log="$out/$site-$pages-$c-$run"
        taskset -c "$CRAWLER_CPUS" xvfb-run -a "$BUILD/bench/bench_app_crawl_site" --kind "$site" --pages "$pages" \
          --concurrency "$c" --server-cpus "$SERVER_CPUS" | grep -v '^DEBUG' > "$log"
        echo "== $site site, $pages pages, concurrency $c, run $run (load $(cut -d' ' -f1-3 /proc/loadavg) after it)"
        cat "$log"
      done
    done
  done
done
if [ -d "$DOCS" ]; then
  for c in $CONCURRENCY; do
    echo "== python3-doc served from $DOCS, concurrency $c"
    taskset -c "$CRAWLER_CPUS" xvfb-run -a "$BUILD/bench/bench_app_crawl_site" --kind served --site "$DOCS" \
      --start /index.html --concurrency "$c" --server-cpus "$SERVER_CPUS" | grep -v '^DEBUG'
  done
else
  echo "(no documentation site: apt-get install python3-doc to crawl $DOCS as well)"
fi
echo
echo "load after: $(uptime)"
echo
echo "| site | pages | C | pages/s | CPU s per 1,000 pages | peak RSS crawling (MB) | peak RSS with the answer (MB) |"
echo "|---|---|---|---|---|---|---|"
for site in $SITES; do
for pages in $PAGES; do
  for c in $CONCURRENCY; do
    logs=("$out/$site-$pages-$c-"*)
    pps=$(for f in "${logs[@]}"; do awk '/pages per second/ { print $4 }' "$f"; done | summary)
    cpu=$(for f in "${logs[@]}"; do awk '/CPU s per 1000 pages  / { print $6 }' "$f"; done | summary)
    crawling=$(for f in "${logs[@]}"; do awk '/peak RSS, crawling/ { print $4 }' "$f"; done | summary)
    overall=$(for f in "${logs[@]}"; do awk '/peak RSS, overall/ { print $4 }' "$f"; done | summary)
    echo "| $site | $pages | $c | $pps | $cpu | $crawling | $overall |"
  done
done
done
