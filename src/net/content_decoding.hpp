#pragma once
// Content codings of HTTP replies (gzip, deflate, br, zstd), decoded by the client itself rather
// than by curl: curl's decoders take a stream cut before its end as a whole one, so a truncated
// page would pass for a complete one. Here every coding must reach the end of its stream.
//
//   auto decoder = ContentDecoder::for_header(*response.header("content-encoding"));
//   decoder->write(chunk, [&](std::string_view out) { body += out; return true; });
//   if (auto done = decoder->finish(); !done) … done.error() == "compressed body cut short"
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tessaloom::net {

/// The Accept-Encoding value the client sends: exactly the codings ContentDecoder reads.
inline constexpr std::string_view kAcceptedEncodings = "gzip, deflate, br, zstd";

/// Receives decoded bytes piece by piece (at most 64 KiB from a coder); false stops the decoding.
using DecodedSink = std::function<bool(std::string_view)>;

class ContentDecoder {
public:
    /// For the codings a Content-Encoding value lists, in the order the server applied them
    /// ("identity" and empty items are skipped; "x-gzip" is gzip). Fails with
    /// "unrecognized content encoding" for any other coding.
    static Result<std::unique_ptr<ContentDecoder>> for_header(std::string_view content_encoding);

    ~ContentDecoder();
    ContentDecoder(const ContentDecoder&) = delete;
    ContentDecoder& operator=(const ContentDecoder&) = delete;

    /// Decodes the next bytes of the body. Fails with "bad content encoding" on data no coder
    /// can read; returns false when the sink stopped it.
    Result<bool> write(std::string_view encoded, const DecodedSink& sink);
    /// Fails with "compressed body cut short" unless every coding's stream reached its end.
    /// A gzip body is read member after member; bytes after the last member, or after the end
    /// of a deflate or br stream, are ignored, as browsers do; zstd reads them as a further frame.
    Result<void> finish() const;

    struct Stage;

private:
    explicit ContentDecoder(std::vector<std::unique_ptr<Stage>> stages);
    Result<bool> feed(std::size_t stage, std::string_view bytes, const DecodedSink& sink);

    std::vector<std::unique_ptr<Stage>> stages_;  // in the order they are undone
};

}  // namespace tessaloom::net
