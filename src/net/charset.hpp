#pragma once
// Text encodings: the encoding labels browsers accept and decoding to UTF-8, so that every part
// of the program reads a page's text the same way. Invalid bytes become U+FFFD, never an error.
#include <optional>
#include <string>
#include <string_view>

namespace tessaloom::net {

/// The encoding a label names, by its canonical name ("latin1" → "windows-1252",
/// " GB2312 " → "GBK", "utf8" → "UTF-8"); nullopt for a label browsers do not know.
/// Labels are matched without surrounding blanks and without regard to ASCII case.
std::optional<std::string> encoding_for_label(std::string_view label);

/// `bytes` decoded from the encoding named by `encoding` (a canonical name or any label) to
/// UTF-8; byte sequences invalid in that encoding become U+FFFD. An unknown name decodes as
/// UTF-8. A byte-order mark is decoded like any other character here (see decode_body).
std::string decode_to_utf8(std::string_view bytes, std::string_view encoding);

/// The charset parameter of a Content-Type value ("text/html; charset=\"GBK\"" → "GBK"),
/// unquoted; nullopt when it has none.
std::optional<std::string> content_type_charset(std::string_view content_type);

/// The text of an HTTP body as the program reads it: a UTF-8 or UTF-16 byte-order mark at the
/// start wins (and is dropped); otherwise the charset parameter of `content_type`; UTF-8 when it
/// names none or an unknown one.
std::string decode_body(std::string_view bytes, std::string_view content_type);

/// The same, taking the bytes: a body that is already valid UTF-8 and says so (or says nothing)
/// comes back as the same string instead of a copy of it.
std::string decode_body_owned(std::string bytes, std::string_view content_type);

}  // namespace tessaloom::net
