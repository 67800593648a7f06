#pragma once
// The one JSON layer. Records keep their documented key order, so everything uses ordered_json.
#include <nlohmann/json.hpp>
#include <string>

namespace tessaloom {

using json = nlohmann::ordered_json;

/// Compact text of a value. Invalid UTF-8 (scraped pages) becomes U+FFFD instead of throwing.
inline std::string dump_json(const json& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

/// A value already written as compact JSON text. A command answers with it when building the JSON
/// tree first would cost too much (a crawl's thousands of page records).
struct JsonText {
    std::string text;
};

/// A float for the wire: NaN and infinities become null.
inline json finite_or_null(double v) {
    return (v == v && v - v == 0) ? json(v) : json(nullptr);
}

}  // namespace tessaloom
