/*
 * Keeps a crawl's page records in memory in compact form and gives them back as records or as
 * JSON. push packs a record into bytes, with repeated texts replaced by ids into a shared string
 * table, then compresses it outside the lock; take and take_json reverse this and empty the store.
 * The packed form has no field names or tags, so pack, unpack and write_json must agree on the
 * order of fields. Once more records are pushed than `keep_` allows, the contents are dropped and
 * only the count goes on.
 */
#include "crawl/result_store.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <stdexcept>

#include "base/json.hpp"
#include "base/json_write.hpp"

namespace tessaloom::crawl {
namespace {

// Fast settings: a record compresses to about a third in tens of microseconds.
constexpr int kQuality = 1;
// The base-two logarithm of the window: matches can reach back about 256 KB.
constexpr int kWindow = 18;

// Seven bits per byte, lowest first, with the top bit set while more follow. 300 becomes AC 02:
// its low seven bits are 2C, plus 80, and the rest is 2. Values below 128, such as most short
// lengths, take one byte.
void put_varint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
// become 0, 1, 2, 3. A plain cast would make -1 ten bytes long.
void put_signed(std::string& out, std::int64_t v) {
    put_varint(out, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
}

// The length goes first, so the text may hold any byte, zero included.
void put_text(std::string& out, std::string_view s) {
    put_varint(out, s.size());
    out.append(s);
}

// Reads what the put_ functions wrote.
class Reader {
public:
    // Borrows both arguments: the bytes and the string table must outlive the reader and the views
    // and references it hands out.
    Reader(std::string_view in, const std::deque<std::string>& shared) : in_(in), shared_(shared) {}

    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            // at() throws at the end of the input, so a number cut short ends in an exception.
            auto b = static_cast<unsigned char>(in_.at(at_++));
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
    }
    std::int64_t signed_varint() {
        std::uint64_t v = varint();
        // Undoes put_signed: the lowest bit becomes a mask of all zeros or all ones. For 3 that is
        // 1 xor all ones, which is -2.
        return static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1));
    }
    std::string_view view(std::size_t n) {
        // Compared with what is left rather than as `at_ + n`, which a huge length could wrap
        // round.
        if (n > in_.size() - at_) throw std::out_of_range("a stored page record is damaged");
        std::string_view s = in_.substr(at_, n);
        at_ += n;
        return s;
    }
    std::string_view text() { return view(static_cast<std::size_t>(varint())); }
    const std::string& shared() { return shared_.at(static_cast<std::size_t>(varint())); }

private:
    std::string_view in_;
    std::size_t at_ = 0;
    const std::deque<std::string>& shared_;
};

// The key is written without escaping, so it must be plain text such as the literals used below.
void append_key(std::string& out, std::string_view key, bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += key;
    out += "\":";
}

// Mirrors the audit part of pack. Each count comes before its items, so a finding can only be
// reached by reading those before it.
std::vector<AuditFinding> read_findings(Reader& in) {
    std::vector<AuditFinding> out(static_cast<std::size_t>(in.varint()));
    for (AuditFinding& f : out) {
        f.check = static_cast<std::uint8_t>(in.varint());
        f.verdict = static_cast<std::uint8_t>(in.varint());
        f.values.resize(static_cast<std::size_t>(in.varint()));
        for (std::string& v : f.values) v = in.text();
        f.examples.resize(static_cast<std::size_t>(in.varint()));
        for (std::string& e : f.examples) e = in.text();
    }
    return out;
}

}  // namespace

// Gives equal texts one id, their position in `strings_`. The keys of `index_` are views into
// those strings, so the two must be emptied together. Call with the mutex held, as push does
// through pack.
std::uint32_t ResultStore::intern(std::string_view text) {
    if (auto it = index_.find(text); it != index_.end()) return it->second;
    auto id = static_cast<std::uint32_t>(strings_.size());
    const std::string& kept = strings_.emplace_back(text);  // deque: the text never moves
    index_.emplace(std::string_view(kept), id);
    return id;
}

// Layout: status, page size, word count, parent and content type (shared), the seven page texts,
// the four link lists (shared), then per audit finding its check, verdict, values and examples,
// then the error.
std::string ResultStore::pack(const CrawlResult& r) {
    std::string out;
    out.reserve(r.url.size() + r.title.size() + r.keywords.size() + r.meta_description.size() + r.h1.size() +
                r.h2.size() + r.h3.size() + 1024);
    put_varint(out, r.status_code);
    put_signed(out, r.page_size);
    put_signed(out, r.word_count);
    // A parent address or content type recurs over many pages, so only its id is stored here; the
    // page's own texts below are written in full.
    put_varint(out, intern(r.parent_url));
    put_varint(out, intern(r.content_type));
    for (const std::string* t : {&r.url, &r.title, &r.keywords, &r.meta_description, &r.h1, &r.h2, &r.h3})
        put_text(out, *t);
    for (const auto* list : {&r.external_links, &r.internal_links, &r.js_files, &r.css_files}) {
        put_varint(out, list->size());
        for (const auto& s : *list) put_varint(out, intern(s));
    }
    put_varint(out, r.seo_audit.size());
    for (const auto& f : r.seo_audit) {
        put_varint(out, f.check);
        put_varint(out, f.verdict);
        put_varint(out, f.values.size());
        for (const auto& v : f.values) put_text(out, v);
        put_varint(out, f.examples.size());
        for (const auto& e : f.examples) put_text(out, e);
    }
    put_text(out, r.error);
    return out;
}

// The result points into the record or into `buffer`, so it holds only while the record stays and
// the buffer is unchanged. A caller may pass the same buffer for record after record to reuse its
// memory.
std::string_view ResultStore::packed(const Record& record, std::string& buffer) {
    if (!record.compressed) return record.bytes;
    // Decompression needs the exact unpacked size in advance; a different length afterwards is
    // treated as damage.
    buffer.resize(record.size);
    std::size_t n = buffer.size();
    if (BrotliDecoderDecompress(record.bytes.size(), reinterpret_cast<const std::uint8_t*>(record.bytes.data()), &n,
                                reinterpret_cast<std::uint8_t*>(buffer.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        n != record.size)
        throw std::runtime_error("a stored page record is damaged");
    return buffer;
}

// Reads in pack's order, which is not the order of the JSON keys; a field added to one must be
// added at the same place in the other and in write_json.
CrawlResult ResultStore::unpack(const Record& record) const {
    std::string buffer;
    Reader in(packed(record, buffer), strings_);
    CrawlResult r;
    r.status_code = static_cast<std::uint16_t>(in.varint());
    r.page_size = in.signed_varint();
    r.word_count = in.signed_varint();
    r.parent_url = in.shared();
    r.content_type = in.shared();
    for (std::string* t : {&r.url, &r.title, &r.keywords, &r.meta_description, &r.h1, &r.h2, &r.h3}) *t = in.text();
    for (auto* list : {&r.external_links, &r.internal_links, &r.js_files, &r.css_files}) {
        auto n = in.varint();
        list->reserve(static_cast<std::size_t>(n));
        for (std::uint64_t k = 0; k < n; ++k) list->push_back(in.shared());
    }
    r.seo_audit = read_findings(in);
    r.error = in.text();
    return r;
}

// Writes the record's JSON straight from its packed form, keys in CrawlResult's order.
void ResultStore::write_json(const Record& record, std::string& buffer, std::string& out, bool audits) const {
    Reader in(packed(record, buffer), strings_);
    auto status = in.varint();
    auto page_size = in.signed_varint();
    auto word_count = in.signed_varint();
    const std::string& parent = in.shared();
    const std::string& content_type = in.shared();
    // The packed order differs from the key order, so these texts are held as views until their
    // turn. Nothing may change `buffer` before the last of them is written.
    std::string_view url = in.text(), title = in.text(), keywords = in.text(), description = in.text();
    std::string_view h1 = in.text(), h2 = in.text(), h3 = in.text();
    auto write_list = [&](std::string_view key) {
        append_key(out, key);
        out += '[';
        auto n = in.varint();
        for (std::uint64_t k = 0; k < n; ++k) {
            if (k) out += ',';
            append_json_string(out, in.shared());
        }
        out += ']';
    };

    out += '{';
    append_key(out, "url", true);
    append_json_string(out, url);
    append_key(out, "status_code");
    out += std::to_string(status);
    append_key(out, "title");
    append_json_string(out, title);
    append_key(out, "keywords");
    append_json_string(out, keywords);
    append_key(out, "meta_description");
    append_json_string(out, description);
    // The lists are written as they are read, so these keys must stand in the order in which pack
    // stores the lists.
    for (std::string_view key : {"external_links", "internal_links", "js_files", "css_files"}) write_list(key);
    append_key(out, "parent_url");
    append_json_string(out, parent);
    // Read even when audits are left out: the error text lies behind the findings and can be
    // reached only through them.
    auto findings = read_findings(in);
    if (audits) {
        append_key(out, "seo_audit");
        append_json(out, findings);
    }
    append_key(out, "h1");
    append_json_string(out, h1);
    append_key(out, "h2");
    append_json_string(out, h2);
    append_key(out, "h3");
    append_json_string(out, h3);
    append_key(out, "content_type");
    append_json_string(out, content_type);
    append_key(out, "page_size");
    out += std::to_string(page_size);
    append_key(out, "word_count");
    out += std::to_string(word_count);
    append_key(out, "error");
    append_json_string(out, in.text());
    out += '}';
}

// Returns how many records were pushed so far, this one included. The lock is taken twice: first
// to count, pack and reserve a slot, then to fill the slot, so workers compress side by side.
std::size_t ResultStore::push(const CrawlResult& record) {
    std::string packed;
    Record* slot = nullptr;
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        count = ++pushed_;
        // With `keep_` at 2, the third push stores nothing and releases the first two, yet still
        // returns 3.
        if (pushed_ > keep_) {
            drop_when_idle_locked();
            return count;
        }
        // Packing stays under the lock because intern reads and extends the shared string table.
        packed = pack(record);
        slot = &records_.emplace_back();  // deque: the slot stays where it is
        // Marks the slot as in use, so that a push passing the limit meanwhile does not release
        // it.
        ++packing_;
    }
    // Compression needs no shared state: it runs outside the lock.
    Record done;
    done.size = static_cast<std::uint32_t>(packed.size());
    std::string compressed(BrotliEncoderMaxCompressedSize(packed.size()), '\0');
    std::size_t n = compressed.size();
    // The raw bytes are kept when the encoder offers no size bound, fails or saves nothing;
    // `compressed` tells packed() which form it has.
    if (n != 0 && BrotliEncoderCompress(kQuality, kWindow, BROTLI_MODE_TEXT, packed.size(),
                                        reinterpret_cast<const std::uint8_t*>(packed.data()), &n,
                                        reinterpret_cast<std::uint8_t*>(compressed.data())) &&
        n < packed.size()) {
        compressed.resize(n);
        // The string was sized for the worst case; without this the record would hold on to that
        // memory.
        compressed.shrink_to_fit();
        done.bytes = std::move(compressed);
        done.compressed = true;
    } else {
        done.bytes = std::move(packed);
    }
    std::lock_guard lock(mutex_);
    *slot = std::move(done);
    --packing_;
    // The limit may have been passed during compression. With `keep_` at 1, a second push finds
    // this slot busy and drops nothing, so this call does it once `packing_` is back to 0.
    if (pushed_ > keep_) drop_when_idle_locked();
    return count;
}

void ResultStore::drop_when_idle_locked() {
    // A slot still being filled outside the lock must stay where it is: its pusher drops the
    // records once it is done.
    if (packing_ > 0 || (records_.empty() && strings_.empty())) return;
    // Swapping with empty containers releases their memory, which clear() may keep. `pushed_` is
    // left alone, so size() goes on counting.
    std::deque<Record>().swap(records_);
    std::unordered_map<std::string_view, std::uint32_t>().swap(index_);
    std::deque<std::string>().swap(strings_);
}

// Counts pushes since the store was last emptied, including records still being compressed or
// already dropped.
std::size_t ResultStore::size() const {
    std::lock_guard lock(mutex_);
    return pushed_;
}

// Also resets the count, so a store that had passed `keep_` holds records again. The index goes
// before the strings its keys point into.
void ResultStore::clear_locked() {
    pushed_ = 0;
    records_.clear();
    index_.clear();
    strings_.clear();
}

// Holds the lock throughout, so pushes wait meanwhile. After the records were dropped the result
// is empty, whatever size() said.
std::vector<CrawlResult> ResultStore::take() {
    std::lock_guard lock(mutex_);
    std::vector<CrawlResult> out;
    out.reserve(records_.size());
    for (const auto& r : records_) out.push_back(unpack(r));
    clear_locked();
    return out;
}

std::string ResultStore::take_json(bool audits) {
    std::lock_guard lock(mutex_);
    // Capacity is only address space until written: reserving generously avoids the copies (and
    // the doubled memory) of growing a string of hundreds of megabytes.
    std::size_t estimate = 2;
    // A record of 2,000 packed bytes reserves 16,192: four times its size for keys, escapes and
    // repeated links written out, plus a fixed 8,192.
    for (const auto& r : records_) estimate += 4 * static_cast<std::size_t>(r.size) + 8192;
    std::string out;
    reserve_text(out, estimate);
    out += '[';
    std::string buffer;
    bool first = true;
    while (!records_.empty()) {
        if (!first) out += ',';
        first = false;
        write_json(records_.front(), buffer, out, audits);
        // Each record is released once written, so the packed data shrinks while the JSON grows.
        // The string table must stay to the end, because later records still refer to it.
        records_.pop_front();
    }
    out += ']';
    clear_locked();
    return out;
}

}  // namespace tessaloom::crawl
