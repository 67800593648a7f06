#pragma once
// The fields of a crawled page, named once. A table lists a record's fields in the order their
// JSON keys travel, each with what it holds and where it lives in the record; the JSON writers,
// and in storage the SQL, binders and readers, are all made from such a table.
#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <string_view>
#include <tuple>

#include "models/records.hpp"

namespace tessaloom {

/// What a page field holds, which decides how it is stored and shown.
enum class PageFieldKind {
    row_id,     // the stored row's own id: given by the database, never written by us
    number,     // an integer
    text,       // a text kept as it is
    address,    // an address: stored without a user name and password
    addresses,  // a list of addresses (the links and files of a page); stored as JSON text
    audit,      // the audit's findings; stored as JSON text, shown as texts in the reader's language
    stamp,      // when the row was written: set by storage at that moment
};

template <class Record, class Member>
struct PageField {
    std::string_view name;
    PageFieldKind kind;
    Member Record::*member;
};

/// Calls `fn` with each field of `table` in its order.
template <class Table, class Fn>
constexpr void for_each_field(const Table& table, Fn&& fn) {
    std::apply([&](const auto&... field) { (fn(field), ...); }, table);
}

/// Calls `fn` with the field at position `i` of `table`.
template <class Table, class Fn>
constexpr void visit_field(const Table& table, std::size_t i, Fn&& fn) {
    std::size_t at = 0;
    for_each_field(table, [&](const auto& field) {
        if (at++ == i) fn(field);
    });
}

/// The names of `table`'s fields, in its order.
template <class Table>
constexpr auto field_names(const Table& table) {
    std::array<std::string_view, std::tuple_size_v<Table>> names{};
    std::size_t i = 0;
    for_each_field(table, [&](const auto& field) { names[i++] = field.name; });
    return names;
}

/// The positions of `table`'s fields taken in ascending byte order of their names: the order a
/// JSON object that sorts its keys writes them in.
template <class Table>
constexpr auto sorted_field_order(const Table& table) {
    const auto names = field_names(table);
    std::array<std::size_t, std::tuple_size_v<Table>> order{};
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    return order;
}

inline constexpr std::size_t kNoField = std::numeric_limits<std::size_t>::max();

/// The position of the field called `name` in `table`, or kNoField.
template <class Table>
constexpr std::size_t field_index(const Table& table, std::string_view name) {
    std::size_t found = kNoField, i = 0;
    for_each_field(table, [&](const auto& field) {
        if (field.name == name && found == kNoField) found = i;
        ++i;
    });
    return found;
}

/// True when the fields the two tables share come in the same order in both.
template <class A, class B>
constexpr bool same_order_where_shared(const A& a, const B& b) {
    std::size_t last = 0;
    bool ordered = true, any = false;
    for_each_field(a, [&](const auto& field) {
        const std::size_t at = field_index(b, field.name);
        if (at == kNoField) return;
        if (any && at <= last) ordered = false;
        last = at;
        any = true;
    });
    return ordered;
}

/// True when every field of `a` but the one called `except` is in `b` with the same kind.
template <class A, class B>
constexpr bool fields_found_with_same_kind(const A& a, const B& b, std::string_view except = {}) {
    bool all = true;
    for_each_field(a, [&](const auto& field) {
        if (field.name == except) return;
        bool found = false;
        for_each_field(b, [&](const auto& other) {
            found = found || (other.name == field.name && other.kind == field.kind);
        });
        all = all && found;
    });
    return all;
}

/// The crawl record as the crawl reports it (the live page event, the command answer).
inline constexpr std::tuple kCrawlResultFields{
    PageField{"url", PageFieldKind::address, &CrawlResult::url},
    PageField{"status_code", PageFieldKind::number, &CrawlResult::status_code},
    PageField{"title", PageFieldKind::text, &CrawlResult::title},
    PageField{"keywords", PageFieldKind::text, &CrawlResult::keywords},
    PageField{"meta_description", PageFieldKind::text, &CrawlResult::meta_description},
    PageField{"external_links", PageFieldKind::addresses, &CrawlResult::external_links},
    PageField{"internal_links", PageFieldKind::addresses, &CrawlResult::internal_links},
    PageField{"js_files", PageFieldKind::addresses, &CrawlResult::js_files},
    PageField{"css_files", PageFieldKind::addresses, &CrawlResult::css_files},
    PageField{"parent_url", PageFieldKind::address, &CrawlResult::parent_url},
    PageField{"seo_audit", PageFieldKind::audit, &CrawlResult::seo_audit},
    PageField{"h1", PageFieldKind::text, &CrawlResult::h1},
    PageField{"h2", PageFieldKind::text, &CrawlResult::h2},
    PageField{"h3", PageFieldKind::text, &CrawlResult::h3},
    PageField{"content_type", PageFieldKind::text, &CrawlResult::content_type},
    PageField{"page_size", PageFieldKind::number, &CrawlResult::page_size},
    PageField{"word_count", PageFieldKind::number, &CrawlResult::word_count},
    PageField{"error", PageFieldKind::text, &CrawlResult::error},
};

}  // namespace tessaloom
