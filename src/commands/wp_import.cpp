// Replacing the local posts with the posts of a WordPress database dump.
#include "commands/wp.hpp"
#include "database/posts_queries.hpp"
#include "database/schema.hpp"
#include "wp/sql_dump.hpp"

namespace tessaloom::commands {

Result<std::int64_t> import_sql_file(std::shared_ptr<database::DbState> db, std::string content,
                                     std::string /*name*/, bool /*overwrite: the import always replaces*/) {
    auto conn = db->conn();  // held for the whole import, parse included
    if (!conn) return fail("数据库未初始化");
    if (auto made = database::create_wp_posts_table(*conn); !made) return fail(std::move(made.error()));
    const auto posts = wp::parse_wp_sql_dump(content);
    if (posts.empty()) return fail("未从 SQL 文件中解析到任何文章");
    return database::replace_wp_posts(*conn, posts);
}

}  // namespace tessaloom::commands
