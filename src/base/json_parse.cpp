#include "base/json_parse.hpp"

namespace tessaloom {
namespace {

// "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error …" without the
// library's bracketed code, which means nothing to a reader.
std::string reader_message(const std::exception& e) {
    std::string_view what = e.what();
    if (what.starts_with("[json.exception.")) {
        if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return std::string(what);
}

}  // namespace

Result<json> parse_json(std::string_view text) {
    try {
        return json::parse(text);
    } catch (const std::exception& e) {
        return fail(reader_message(e));
    }
}

std::string_view json_kind(const json& value) {
    switch (value.type()) {
        case json::value_t::object: return "an object";
        case json::value_t::array: return "an array";
        case json::value_t::string: return "a string";
        case json::value_t::boolean: return "a boolean";
        case json::value_t::null: return "null";
        case json::value_t::binary: return "binary data";
        default: return "a number";
    }
}

}  // namespace tessaloom
