#pragma once
// The back end's messages come in pairs, Chinese and English; the caller's locale picks one.
#include <string>
#include <string_view>

namespace tessaloom {

/// The English text when the locale, ASCII-lower-cased, is exactly "en" or "en-us"; the Chinese
/// text for every other locale, the empty one included.
inline std::string pick_localized(std::string_view locale, std::string_view chinese, std::string_view english) {
    std::string lower(locale);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::string(lower == "en" || lower == "en-us" ? english : chinese);
}

/// The locale a command uses when the interface sent none.
inline constexpr std::string_view kDefaultLocale = "en-US";

}  // namespace tessaloom
