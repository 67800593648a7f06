#pragma once
// Page fingerprints: a 64-bit SimHash over overlapping three-token shingles of a page's visible
// body text, each shingle hashed with 64-bit FNV-1a. Pages whose fingerprints differ in few bits
// say nearly the same thing; duplicates.hpp groups them.
//
// Tokens: runs of ASCII letters and digits (lower-cased, at least two characters) and single CJK
// ideographs, kana and Hangul syllables; everything else only separates. A page with fewer than
// 30 tokens gets no fingerprint (0), and a computed 0 becomes 1 so that 0 keeps that meaning.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::html {
class Document;
}

namespace tessaloom::seo {

inline constexpr std::uint64_t kMinFingerprintTokens = 30;

struct Fingerprint {
    std::uint64_t simhash = 0;  // 0: too few tokens for a fingerprint
    std::uint64_t tokens = 0;   // stored as the page's word count when above 0
    // Words as the page record counts them: every run of ASCII letters and digits (single
    // characters too) and every CJK ideograph, kana or Hangul syllable.
    std::uint64_t words = 0;
};

/// 64-bit FNV-1a of the bytes.
std::uint64_t fnv1a_64(std::string_view bytes);

/// The fingerprint's tokens of a text, in text order.
std::vector<std::string> fingerprint_tokens(std::string_view text);

/// The fingerprint of an already extracted visible body text, and its words, in one pass.
Fingerprint fingerprint_of_text(std::string_view visible_text);

/// The fingerprint of a parsed page, over visible_body_text(document). Keeps no state: any number
/// of threads may call it at once on different documents.
Fingerprint compute_simhash(const html::Document& document);

}  // namespace tessaloom::seo
