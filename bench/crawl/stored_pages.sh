#!/bin/bash
# The pages a crawl stored, one line each in URL order, without what differs from run to run (row
# ids, times, the page a URL was first found on, the loopback port): kept with bench_app_crawl_site --keep-db DIR, two
# runs' outputs compared show whether a change altered what is stored.
#
#   bench/crawl/stored_pages.sh DIR > pages.txt
set -euo pipefail
db="$1/crawler.db"
[ -r "$db" ] || { echo "no $db"; exit 1; }
sqlite3 -readonly "$db" "SELECT url, status_code, title, keywords, meta_description, external_links, seo_audit, h1, h2,
  h3, content_type, page_size, js_files, css_files, internal_links, simhash, word_count, error
  FROM crawl_pages" | sed -E 's#127\.0\.0\.1:[0-9]+#127.0.0.1:PORT#g' | LC_ALL=C sort
