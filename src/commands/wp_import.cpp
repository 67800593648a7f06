// Filling the local posts from a WordPress database dump.
#include "base/localized.hpp"
#include "commands/wp.hpp"
#include "database/posts_queries.hpp"
#include "database/schema.hpp"
#include "wp/sql_dump.hpp"

namespace tessaloom::commands {

Result<std::int64_t> import_sql_file(std::shared_ptr<database::DbState> db, std::string content,
                                     std::string /*name*/, bool overwrite, std::optional<std::string> locale) {
    const std::string lang = locale.value_or(std::string(kDefaultLocale));
    auto conn = db->conn();  // held for the whole import, parse included
    if (!conn) return fail(db->unavailable_text(locale));
    if (auto refused = db->write_refusal(locale)) return fail(std::move(*refused));
    if (auto made = database::create_wp_posts_table(*conn); !made) return fail(std::move(made.error()));
    const auto dump = wp::parse_wp_sql_dump(content);
    // A cut-off file would replace every draft with a part of the site: nothing is written.
    if (!dump.complete)
        return fail(pick_localized(lang, "SQL 文件不完整（在一条语句中间结束，可能被截断），未导入任何文章",
                                   "The SQL file is incomplete (it ends inside a statement and may be cut off); no "
                                   "post was imported"));
    if (!dump.finished)
        return fail(pick_localized(lang, "SQL 文件不完整（缺少导出工具在末尾写下的完成标记，可能被截断），未导入任何文章",
                                   "The SQL file is incomplete (it lacks the completion mark its dump tool writes at the "
                                   "end and may be cut off); no post was imported"));
    if (dump.posts.empty())
        return fail(pick_localized(lang, "未从 SQL 文件中解析到任何文章", "No post was found in the SQL file"));
    return overwrite ? database::replace_wp_posts(*conn, dump.posts) : database::add_wp_posts(*conn, dump.posts);
}

}  // namespace tessaloom::commands
