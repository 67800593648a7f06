// Request bodies and response accessors of the HTTP client.
#include <string_view>

#include "net/charset.hpp"
#include "net/http.hpp"

namespace tessaloom::net {

// Builds the bytes and content type of a request body, and reads the finished reply. The json and
// form builders both end in raw, while parts fills only the multipart list and leaves bytes and
// content type empty. On the reply side, bytes, text and take_text test body_error first and
// return it instead of a partial body; the two text calls then decode by the Content-Type value.
std::string_view method_name(Method method) {
    switch (method) {
    case Method::get: return "GET";
    case Method::head: return "HEAD";
    case Method::post: return "POST";
    case Method::put: return "PUT";
    case Method::patch: return "PATCH";
    case Method::del: return "DELETE";
    }
    return "GET";
}

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned, because where char is signed a byte such as 0xE9 would be negative and b >> 4
        // would index before kHex.
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out += ch;
        } else {
            out += '%';
            // High nibble first: a space (0x20) becomes "%20", and a multi-byte UTF-8 character
            // gives one escape per byte.
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

Body Body::json(const tessaloom::json& value) { return raw(dump_json(value), "application/json"); }

Body Body::form(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string bytes;
    for (const auto& [name, value] : fields) {
        // Every pair adds at least "=", so only the first finds bytes empty, even if its name and
        // value are empty. {a, "1 2"}, {b, ""} gives "a=1%202&b=".
        if (!bytes.empty()) bytes += '&';
        bytes += percent_encode(name);
        bytes += '=';
        bytes += percent_encode(value);
    }
    return raw(std::move(bytes), "application/x-www-form-urlencoded");
}

Body Body::raw(std::string bytes, std::string content_type) {
    Body b;
    b.bytes = std::move(bytes);
    b.content_type = std::move(content_type);
    return b;
}

Body Body::parts(std::vector<MultipartPart> parts) {
    Body b;
    b.multipart = std::move(parts);
    return b;
}

const std::string* Response::header(std::string_view lower_name) const {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it)
        if (it->name == lower_name) return &it->value;
    return nullptr;
}

std::string Response::content_type() const {
    const std::string* value = header("content-type");
    return value ? *value : std::string();
}

Result<std::string_view> Response::bytes() const {
    if (!body_error.empty()) return fail(body_error);
    // The view borrows body, so it must not outlive this Response or be used after take_text.
    return std::string_view(body);
}

Result<std::string> Response::text() const {
    if (!body_error.empty()) return fail(body_error);
    return decode_body(body, content_type());
}

Result<std::string> Response::take_text() {
    if (!body_error.empty()) return fail(body_error);
    // content_type() reads only headers, so the order in which the two arguments are evaluated
    // does not matter. After a body error this line is not reached and body keeps what had
    // arrived.
    return decode_body_owned(std::move(body), content_type());
}

}  // namespace tessaloom::net
