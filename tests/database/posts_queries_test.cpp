/*
 * Runs the post queries against the fixture's database: single saves, removal, and replacement of
 * the whole list. Rows go in through save_wp_post or replace_wp_posts and are read back with
 * list_wp_posts, whose newest-first order the index checks rely on. The last test makes an insert
 * fail midway to show that a replacement happens completely or not at all.
 */
#include "database/posts_queries.hpp"

#include "base/clock.hpp"
#include "database/schema.hpp"
#include "db_fixture.hpp"

using namespace qv_test;

namespace {

// An id of zero or below creates a post and returns its new id; a positive id updates that post
// and comes back unchanged.
std::int64_t save(Connection& c, std::int64_t id, const char* title) {
    return save_wp_post(c, id, title, "<p>body</p>", "cat", "a,b", "https://img.test/a.png", "slug", "desc").value();
}

WpPostInput input(std::int64_t wp_id, const char* title) {
    WpPostInput p;
    p.wp_id = wp_id;
    p.title = title;
    return p;
}

}  // namespace

using Posts = DbFixture;

TEST_F(Posts, SaveCreatesOrUpdates) {
    EXPECT_TRUE(list_wp_posts(conn()).value().empty());
    const std::int64_t a = save(conn(), 0, "A");
    const std::int64_t b = save(conn(), -3, "B");
    EXPECT_GT(b, a);
    // Set by SQL because save_wp_post takes no wp_id; a new post starts at -1.
    ASSERT_TRUE(conn().exec("UPDATE wp_posts SET wp_id = 77 WHERE id = " + std::to_string(a)));

    // The fixed clock covers just this one update, which is why updated_at must read 4242 below.
    set_clock_for_tests([] { return std::int64_t{4242}; });
    EXPECT_EQ(save_wp_post(conn(), a, "A2", "c2", "", "", "", "p2", "m2").value(), a);
    set_clock_for_tests({});
    EXPECT_EQ(save(conn(), 9999, "nowhere"), 9999);  // no such post: nothing changes

    auto posts = list_wp_posts(conn()).value();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].id, b);  // newest first
    EXPECT_EQ(posts[0].wp_id, -1);
    EXPECT_EQ(posts[0].featured_image, "https://img.test/a.png");
    EXPECT_EQ(posts[1].wp_id, 77);  // an update keeps the remote id
    EXPECT_EQ(posts[1].title, "A2");
    // Empty arguments overwrite: the category was "cat" before the update.
    EXPECT_EQ(posts[1].category, "");
    EXPECT_EQ(posts[1].permalink, "p2");
    EXPECT_EQ(scalar(conn(), "SELECT CAST(updated_at AS INTEGER) FROM wp_posts WHERE id = " + std::to_string(a)), 4242);

    EXPECT_TRUE(remove_wp_post(conn(), 9999));
    ASSERT_TRUE(remove_wp_post(conn(), a));
    EXPECT_EQ(list_wp_posts(conn()).value().size(), 1u);
    ASSERT_TRUE(delete_all_wp_posts(conn()));
    EXPECT_TRUE(list_wp_posts(conn()).value().empty());
    // The table is empty here, so numbering from the highest remaining id would start again at 1
    // and fail.
    EXPECT_GT(save(conn(), 0, "C"), b);  // ids are never reused
}

TEST_F(Posts, ReplaceWithThreeAndWithNone) {
    save(conn(), 0, "old");
    ASSERT_TRUE(create_wp_posts_table(conn()));  // what the import runs first: harmless here
    // The first and last entries are identical, and both must be stored: a repeated wp_id is not
    // merged.
    const std::vector<WpPostInput> three{input(10, "one"), input(-1, "two"), input(10, "one")};
    EXPECT_EQ(replace_wp_posts(conn(), three).value(), 3);
    auto posts = list_wp_posts(conn()).value();
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].title, "one");  // the last of the list shows first
    EXPECT_EQ(posts[1].title, "two");
    EXPECT_EQ(posts[1].wp_id, -1);
    EXPECT_EQ(posts[2].wp_id, 10);
    EXPECT_LT(posts[2].id, posts[1].id);

    // An empty list is a valid replacement that removes every post and reports 0.
    EXPECT_EQ(replace_wp_posts(conn(), {}).value(), 0);
    EXPECT_TRUE(list_wp_posts(conn()).value().empty());
}

TEST_F(Posts, FailedReplaceKeepsTheOldPosts) {
    save(conn(), 0, "keep me");
    ASSERT_TRUE(conn().exec("CREATE TRIGGER no_bad BEFORE INSERT ON wp_posts WHEN NEW.title = 'bad' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The good post goes first, so by the time the trigger refuses the second there is an insert
    // to undo as well as the removal of the old post.
    const std::vector<WpPostInput> posts{input(1, "fine"), input(2, "bad")};
    auto r = replace_wp_posts(conn(), posts);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "refused");
    auto left = list_wp_posts(conn()).value();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].title, "keep me");
}
