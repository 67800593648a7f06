// One crawl in a process of its own, so that a test can kill it the way a user's machine does
// (SIGKILL, power loss) and continue its task in a new process.
//
//   qv_crawl_child <database file> <start URL> <concurrency> [<task to resume>]
//
// Exits 0 when the crawl has ended, 1 when it was refused, 2 on bad arguments.
#include <cstdio>
#include <memory>
#include <string>

#include "crawl/run.hpp"
#include "database/db_state.hpp"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s <database> <url> <concurrency> [<resume task>]\n", argv[0]);
        return 2;
    }
    tessaloom::crawl::CrawlServices services{.emit = {},
                                             .db = std::make_shared<tessaloom::database::DbState>(argv[1]),
                                             .render = {}};
    tessaloom::crawl::CrawlArgs args;
    args.url = argv[2];
    args.concurrency = std::stoull(argv[3]);
    if (argc == 5) args.resume_task_id = std::stoll(argv[4]);
    auto settings = tessaloom::crawl::resolve_settings(args);
    if (!settings) {
        std::fprintf(stderr, "%s\n", settings.error().c_str());
        return 1;
    }
    auto results = tessaloom::crawl::run_crawl(services, std::move(*settings));
    if (!results) {
        std::fprintf(stderr, "%s\n", results.error().c_str());
        return 1;
    }
    return 0;
}
