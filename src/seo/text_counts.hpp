#pragma once
// Counts over a page's visible text for the audit's length and readability checks: characters,
// ASCII words (runs of 0-9, A-Z, a-z), CJK characters (U+4E00 to U+9FFF), sentence ends (. ! ?
// U+FF1B U+3002) and the words' syllables (runs of a, e, i, o, u, y in either case; at least one
// a word).
#include <cstddef>
#include <string_view>

namespace tessaloom::seo {

struct TextCounts {
    std::size_t chars = 0;  // UTF-8 lead and single bytes
    std::size_t words = 0;
    std::size_t cjk = 0;
    std::size_t sentence_ends = 0;
    std::size_t syllables = 0;

    bool operator==(const TextCounts&) const = default;
};

/// The counts, 64 bytes at a time where the processor has SSE2.
TextCounts count_text(std::string_view text);

/// The same counts taken byte by byte: the form used without SSE2, and the measure of the other.
TextCounts count_text_bytewise(std::string_view text);

}  // namespace tessaloom::seo
