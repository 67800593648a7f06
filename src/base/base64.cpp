/*
 * Encodes bytes as padded Base64 and decodes them with two degrees of strictness. Both decoders
 * look symbols up in kReverse, the inverse of kAlphabet built at compile time, where -1 marks a
 * byte outside the alphabet. base64_decode drops white space and fails without detail, while
 * base64_decode_strict rejects every stray byte and says what was wrong.
 */
#include "base/base64.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace tessaloom {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Covers all 256 byte values, so a char cast to unsigned char is always a valid index. Deriving it
// from kAlphabet keeps the two directions in step: 'A' maps to 0 and '/' to 63.
constexpr std::array<int8_t, 256> make_reverse() {
    std::array<int8_t, 256> r{};
    for (auto& v : r) v = -1;
    for (int i = 0; i < 64; ++i) r[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return r;
}
constexpr auto kReverse = make_reverse();

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 symbols.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The uint8_t casts stop a negative char from spreading its sign bit over the neighbouring
        // bytes. "Man" becomes 0x4D616E, split into 19, 22, 5, 46, which is "TWFu".
        uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: "M" gives "TQ==" and "Ma" gives "TWE=".
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') clean += c;
    if (clean.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(clean.size() / 4 * 3);
    for (std::size_t i = 0; i < clean.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = clean[i + static_cast<std::size_t>(k)];
            if (c == '=') {
                // Padding may stand only in the third or fourth place of the last group, since one
                // symbol alone holds 6 bits, less than a byte.
                if (i + 4 != clean.size() || k < 2) return std::nullopt;
                v[k] = 0;
                ++pad;
            } else {
                if (pad > 0) return std::nullopt;
                v[k] = kReverse[static_cast<unsigned char>(c)];
                if (v[k] < 0) return std::nullopt;
            }
        }
        uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        out += char((n >> 16) & 0xff);
        // Each "=" takes one byte off the group's three.
        if (pad < 2) out += char((n >> 8) & 0xff);
        if (pad < 1) out += char(n & 0xff);
    }
    return out;
}

Result<std::string> base64_decode_strict(std::string_view text) {
    auto invalid_at = [&](std::size_t i) {
        return fail(fmt::format("invalid byte 0x{:02X} at offset {}", static_cast<unsigned char>(text[i]), i));
    };
    // Padding can only stand in the last two places of the last group: find where the data ends.
    std::size_t data_end = text.size();
    while (data_end > 0 && text.size() - data_end < 2 && text[data_end - 1] == '=') --data_end;
    for (std::size_t i = 0; i < data_end; ++i)
        if (kReverse[static_cast<unsigned char>(text[i])] < 0) return invalid_at(i);
    for (std::size_t i = data_end; i < text.size(); ++i)
        if (text[i] != '=') return invalid_at(i);
    if (data_end % 4 == 1) return fail("invalid length: one symbol left over after the last group");
    const std::size_t pad = text.size() - data_end;
    // Six data symbols leave 6 % 4 = 2 over and need two "="; seven need one. A remainder of 1 was
    // refused above.
    const std::size_t needed = data_end % 4 == 0 ? 0 : 4 - data_end % 4;
    if (pad != needed) return fail(fmt::format("invalid padding: {} \"=\" where {} are required", pad, needed));

    std::string out;
    out.reserve(data_end / 4 * 3 + 2);
    uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_end; ++i) {
        // At most 12 bits are pending at a time; older ones drift out of the top of the unsigned
        // accumulator harmlessly.
        acc = (acc << 6) | static_cast<uint32_t>(kReverse[static_cast<unsigned char>(text[i])]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    // "TQ==" passes, but in "TR==" the second symbol is 17 (010001), whose low four bits belong to
    // no byte and are not zero, so offset 1 is reported.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
        return fail(fmt::format("invalid last symbol at offset {}: its unused bits are not zero", data_end - 1));
    return out;
}

}  // namespace tessaloom
