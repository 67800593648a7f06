// Cancel and new crawls sent through the dispatcher back to back, as the window sends them: a
// cancel stops exactly the crawls whose crawl_url arrived before it, whatever they are doing (the
// first crawl of a process is still opening its database), and never one whose crawl_url
// arrived after it. The site holds every page until the cancel has been answered, so no crawl can
// run to its end before the cancel could reach it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "stored_crawl_fixture.hpp"

namespace qv_test {
namespace {

using tessaloom::platform::Answer;

/// Holds the requests of the site's pages until it is opened.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

/// Sends a call through the dispatcher without waiting for its answer.
std::future<Answer> send(const tessaloom::platform::AppHandle& app, const std::string& name, const json& args) {
    auto answered = std::make_shared<std::promise<Answer>>();
    auto answer = answered->get_future();
    tessaloom::platform::Call c{name, args, tessaloom::platform::Reply(name, [answered](Answer a) {
                                    answered->set_value(std::move(a));
                                })};
    EXPECT_TRUE(tessaloom::app::invoke_handler(app, c)) << name;
    return answer;
}

Answer wait(std::future<Answer>& answer) {
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        std::abort();
    }
    return answer.get();
}

constexpr std::size_t kSitePages = 6;

// A fresh program state each round: a database not opened yet and a site of six pages whose
// pages wait at the gate. The gate opens at the latest when the round ends, before the site stops.
struct Round {
    fs::path dir = [] {
        std::string t = (fs::temp_directory_path() / "qv-cancel-order-XXXXXX").string();
        return fs::path(::mkdtemp(t.data()));
    }();
    std::shared_ptr<tessaloom::database::DbState> db =
        std::make_shared<tessaloom::database::DbState>((dir / "crawler.db").string());
    std::shared_ptr<tessaloom::platform::AppCore> core = [] {
        auto c = std::make_shared<tessaloom::platform::AppCore>();
        c->self = c;
        return c;
    }();
    tessaloom::platform::AppHandle app{core};
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    HttpServer server;
    struct OpenAtEnd {
        std::shared_ptr<Gate> gate;
        ~OpenAtEnd() { gate->open(); }
    } open_at_end{gate};

    Round() {
        app.manage(db);
        server.route("/robots.txt", [](const HttpRequest&) { return HttpResponse::status_only(404); });
        server.fallback([gate = gate](const HttpRequest& q) {
            gate->pass();
            std::string body = "<!doctype html><html><head><title>Page " + q.path + "</title></head><body><p>Words of " +
                               q.path + ".</p>";
            if (q.path == "/")
                for (std::size_t i = 1; i < kSitePages; ++i) body += "<a href=\"/p" + std::to_string(i) + "\">more</a>";
            return HttpResponse::html(body + "</body></html>");
        });
    }
    ~Round() {
        open_at_end.gate->open();
        server.stop();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    json crawl_args() const { return {{"url", server.url("/")}, {"concurrency", 2}, {"locale", "en-US"}}; }

    /// The pages a crawl answered (its answer must be a success).
    static std::size_t pages_of(const Answer& a) {
        EXPECT_TRUE(a.ok) << a.text;
        return a.ok ? json::parse(a.text).size() : 0;
    }

    /// (tasks that ran to their end, tasks in all)
    std::pair<std::int64_t, std::int64_t> tasks() {
        auto conn = db->conn();
        auto st = conn->prepare("SELECT COALESCE(SUM(finished = 1), 0), COUNT(*) FROM crawl_tasks");
        EXPECT_TRUE(st && st->step().value_or(false));
        return {st->int64(0).value_or(-1), st->int64(1).value_or(-1)};
    }
};

TEST(CrawlCancelOrder, ACancelSentAtOnceAfterTheFirstCrawlOfAProcessStopsIt) {
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Round r;
        auto crawl = send(r.app, "crawl_url", r.crawl_args());
        auto cancel = send(r.app, "cancel_crawl", json::object());
        ASSERT_TRUE(wait(cancel).ok);
        r.gate->open();
        EXPECT_LT(Round::pages_of(wait(crawl)), kSitePages) << "the crawl ran on after the cancel";
        EXPECT_EQ(r.tasks().first, 0) << "a cancelled crawl is not recorded as complete";
    }
}

TEST(CrawlCancelOrder, ACrawlSentAtOnceAfterACancelIsNotStoppedByIt) {
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Round r;
        auto running = send(r.app, "crawl_url", r.crawl_args());
        ASSERT_TRUE(r.server.wait_for_requests(2, std::chrono::seconds(60)));  // robots.txt, then the start page
        auto cancel = send(r.app, "cancel_crawl", json::object());
        auto fresh = send(r.app, "crawl_url", r.crawl_args());
        ASSERT_TRUE(wait(cancel).ok);
        r.gate->open();
        EXPECT_LT(Round::pages_of(wait(running)), kSitePages) << "the running crawl was not cancelled";
        EXPECT_EQ(Round::pages_of(wait(fresh)), kSitePages) << "the crawl sent after the cancel was cancelled too";
        EXPECT_EQ(r.tasks(), std::make_pair(std::int64_t{1}, std::int64_t{2}));
    }
}

}  // namespace
}  // namespace qv_test
