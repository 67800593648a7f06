#include "base/redact_url.hpp"

namespace tessaloom {

std::string redact_url(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    while (true) {
        std::size_t scheme_end = text.find("://", from);
        if (scheme_end == std::string_view::npos) break;
        std::size_t start = scheme_end + 3;
        std::size_t end = text.find_first_of("/?#\\ \t\r\n\"'<>", start);
        if (end == std::string_view::npos) end = text.size();
        std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
        if (at != std::string_view::npos && at >= start && at < end) {
            out.append(text.substr(from, start - from));
            out += "***";
            from = at;  // keeps the "@"
        } else {
            out.append(text.substr(from, end - from));
            from = end;
        }
        if (from >= text.size()) break;
    }
    if (from < text.size()) out.append(text.substr(from));
    return out;
}

}  // namespace tessaloom
