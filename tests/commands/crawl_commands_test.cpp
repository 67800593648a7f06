// The crawl's control commands: pause and cancel of the running crawls, and the two history deletions.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/crawl.hpp"
#include "crawl/control.hpp"
#include "database/crawl_queries.hpp"

namespace {

using namespace tessaloom;
namespace fs = std::filesystem;

// Calls the pause, cancel and deletion commands as plain functions, without the dispatcher. The
// control tests register crawls themselves and read the paused and cancelled flags through the
// handles they get back, so no page is fetched. Which crawls a command reaches depends on the
// handles still held and on the arrival numbers passed in. The history tests fill a new database
// in a temporary folder through the database layer, then count the pages left after each deletion.
TEST(CrawlControlCommands, PauseAndCancelReachEveryRunningCrawlAndNoLaterOne) {
    auto first = crawl::register_crawl();
    auto second = crawl::register_crawl();
    ASSERT_TRUE(commands::set_crawl_paused(true));
    EXPECT_TRUE(first->paused && second->paused);
    ASSERT_TRUE(commands::set_crawl_paused(false));
    EXPECT_FALSE(first->paused || second->paused);

    ASSERT_TRUE(commands::cancel_crawl());
    EXPECT_TRUE(first->paused) << "cancel also pauses";
    EXPECT_TRUE(first->cancelled && second->cancelled);
    ASSERT_TRUE(commands::set_crawl_paused(false));
    EXPECT_FALSE(first->paused);
    EXPECT_TRUE(first->cancelled) << "un-pausing does not revive a cancelled crawl";

    auto later = crawl::register_crawl();
    EXPECT_FALSE(later->paused || later->cancelled) << "a crawl started after the cancel runs";
    // Letting go of the handle is what ends a crawl here. The cancelled first is still held, so it
    // counts beside later and gives the 2 expected below.
    second.reset();
    ASSERT_TRUE(commands::set_crawl_paused(true));
    EXPECT_TRUE(later->paused);
    EXPECT_EQ(crawl::running_crawls(), 2u) << "an ended crawl is forgotten";
}

// The tasks of the calls may run in any order; what counts is the order in which the calls
// arrived. A crawl whose call arrived before a cancel and a resume, but that registers only after
// both have run, is cancelled and not paused, as if it had been running all along.
TEST(CrawlControlCommands, ACrawlThatRegistersLateTakesWhatArrivedAfterItInTheirOrder) {
    // The four numbers fix the order of arrival up front; the calls below then run in a different
    // order on purpose.
    const std::uint64_t crawl_arrived = runtime::next_arrival();
    const std::uint64_t cancel_arrived = runtime::next_arrival();
    const std::uint64_t resume_arrived = runtime::next_arrival();
    const std::uint64_t later_crawl_arrived = runtime::next_arrival();
    auto later = crawl::register_crawl(later_crawl_arrived);
    ASSERT_TRUE(commands::cancel_crawl(cancel_arrived));
    ASSERT_TRUE(commands::set_crawl_paused(false, resume_arrived));
    EXPECT_FALSE(later->cancelled || later->paused) << "a crawl that arrived after the cancel runs";

    // Registration comes after the cancel and the resume have run, so both must have been
    // remembered and applied by arrival number.
    auto early = crawl::register_crawl(crawl_arrived);
    EXPECT_TRUE(early->cancelled);
    EXPECT_FALSE(early->paused) << "the resume arrived after the cancel";
    ASSERT_TRUE(commands::set_crawl_paused(true));
    EXPECT_TRUE(early->paused && later->paused);
}

struct HistoryCommands : ::testing::Test {
    // mkdtemp replaces the XXXXXX in the buffer it is given, hence the writable string. dir is
    // declared before db because the database path is built from it.
    fs::path dir = [] {
        std::string t = (fs::temp_directory_path() / "qv-crawl-cmd-XXXXXX").string();
        return fs::path(::mkdtemp(t.data()));
    }();
    std::shared_ptr<database::DbState> db = std::make_shared<database::DbState>((dir / "crawler.db").string());
    ~HistoryCommands() override { fs::remove_all(dir); }

    // Fills in only the task and the address of each page and returns the new task's id. A failed
    // insert of the task throws through value().
    std::int64_t task_with_pages(int pages) {
        auto conn = db->conn();
        auto id = database::insert_task(*conn, "https://site.test").value();
        std::vector<database::CrawlPageInsert> batch(static_cast<std::size_t>(pages));
        for (int i = 0; i < pages; ++i) {
            batch[static_cast<std::size_t>(i)].task_id = id;
            batch[static_cast<std::size_t>(i)].url = "https://site.test/" + std::to_string(i);
        }
        database::insert_pages_batch(*conn, batch);
        return id;
    }
    // Counts tasks 1 and 2 only, the ids a new database gives to the first two tasks inserted.
    std::int64_t pages() {
        auto conn = db->conn();
        return database::count_task_pages(*conn, 1).value() + database::count_task_pages(*conn, 2).value();
    }
};

TEST_F(HistoryCommands, DeleteATaskOrEverything) {
    EXPECT_TRUE(commands::clear_crawl_history(db)) << "an empty database clears fine";
    auto first = task_with_pages(3);
    task_with_pages(2);
    // The total stays at 3 + 2 = 5 after this call, so no other task's pages were touched.
    EXPECT_TRUE(commands::delete_crawl_task(db, 4242)) << "an unknown task is no error";
    EXPECT_EQ(pages(), 5);
    ASSERT_TRUE(commands::delete_crawl_task(db, first));
    EXPECT_EQ(pages(), 2);
    ASSERT_TRUE(commands::clear_crawl_history(db));
    EXPECT_EQ(pages(), 0);
    auto conn = db->conn();
    EXPECT_TRUE(database::list_crawl_history(*conn).value().empty());
}

TEST_F(HistoryCommands, AnswerWhenTheDatabaseCannotBeOpened) {
    auto unusable = std::make_shared<database::DbState>(dir.string());  // a folder, not a file
    EXPECT_EQ(commands::delete_crawl_task(unusable, 1, "zh-CN").error(), "数据库未初始化");
    EXPECT_EQ(commands::clear_crawl_history(unusable, "zh-CN").error(), "数据库未初始化");
    EXPECT_EQ(commands::delete_crawl_task(unusable, 1, "en-US").error(), "Database not initialised");
    EXPECT_EQ(commands::clear_crawl_history(unusable).error(), "Database not initialised");
}

}  // namespace
