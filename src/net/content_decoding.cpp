#include "net/content_decoding.hpp"

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <string>
#include <utility>

#include "base/text.hpp"

namespace tessaloom::net {
namespace {

constexpr std::size_t kPiece = 64 * 1024;
// More codings than any server applies; each costs a decoder's window, so a reply listing
// hundreds must not make us build hundreds.
constexpr std::size_t kMaxCodings = 5;
// The largest zstd window a decoder accepts for HTTP content (RFC 8878 §3.1.1.1.2: 8 MB); the
// library's default lets a hostile frame ask for 128 MB per connection.
constexpr int kZstdWindowLogMax = 23;

const std::string kBadEncoding = "bad content encoding";

using Emit = std::function<Result<bool>(std::string_view)>;

}  // namespace

struct ContentDecoder::Stage {
    virtual ~Stage() = default;
    /// Decodes `in`, handing the output to `emit`; false when `emit` stopped it.
    virtual Result<bool> decode(std::string_view in, const Emit& emit) = 0;
    virtual bool ended() const = 0;

protected:
    unsigned char* buffer() {
        if (out_.empty()) out_.resize(kPiece);
        return out_.data();
    }
    static std::string_view view(const unsigned char* data, std::size_t n) {
        return {reinterpret_cast<const char*>(data), n};
    }

private:
    std::basic_string<unsigned char> out_;
};

namespace {

// gzip (which also reads a zlib stream, as curl does) and deflate, which servers send either
// zlib-wrapped as the standard says or as a raw stream: a stream whose first bytes are no zlib
// header is read again as raw deflate. A gzip body may hold several members one after the other
// (RFC 1952 §2.2; what concatenating .gz files gives): each is read in turn.
class ZlibStage final : public ContentDecoder::Stage {
public:
    explicit ZlibStage(bool deflate) : gzip_(!deflate), probing_(deflate) {
        init(deflate ? MAX_WBITS : MAX_WBITS + 32);
    }
    ~ZlibStage() override {
        if (ready_) inflateEnd(&z_);
    }

    Result<bool> decode(std::string_view in, const Emit& emit) override {
        if (!ready_) return fail("out of memory");
        std::string joined;
        if (!held_.empty()) {  // the first byte of a member's header ended the last piece
            joined = std::exchange(held_, {}) + std::string(in);
            in = joined;
        }
        for (;;) {
            if (ended_) {
                if (!gzip_ || trailing_ || in.empty()) return true;
                if (in.size() == 1 && in[0] == '\x1F') {
                    held_ = in;
                    return true;
                }
                if (!in.starts_with("\x1F\x8B")) {
                    trailing_ = true;  // bytes after the last member are ignored, as browsers do
                    return true;
                }
                if (inflateReset(&z_) != Z_OK) return fail(kBadEncoding);
                ended_ = false;
            }
            auto go = inflate_from(in, emit);
            if (!go || !*go || !ended_) return go;
        }
    }

    bool ended() const override { return ended_; }

private:
    void init(int window_bits) { ready_ = inflateInit2(&z_, window_bits) == Z_OK; }
    void stop_probing() {
        probing_ = false;
        std::string().swap(probe_);
    }

    // Inflates `in` until it is used up or the stream ends; `in` keeps what follows the end.
    Result<bool> inflate_from(std::string_view& in, const Emit& emit) {
        if (probing_ && probe_.size() > 1024) stop_probing();  // the header is long past
        if (probing_) probe_.append(in);
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z_.avail_in = static_cast<uInt>(in.size());
        const auto rest = [&] { in = in.substr(in.size() - z_.avail_in); };
        for (;;) {
            unsigned char* out = buffer();
            z_.next_out = out;
            z_.avail_out = static_cast<uInt>(kPiece);
            const int rc = inflate(&z_, Z_NO_FLUSH);
            const std::size_t produced = kPiece - z_.avail_out;
            if (produced > 0) {
                if (probing_) stop_probing();
                auto go = emit(view(out, produced));
                if (!go || !*go) return go;
            }
            if (rc == Z_STREAM_END) {
                ended_ = true;
                rest();
                return true;
            }
            if (rc == Z_DATA_ERROR && probing_ && z_.total_out == 0) {
                in = {};
                return retry_raw(emit);
            }
            if (rc == Z_BUF_ERROR) return true;  // every byte taken, nothing more to give yet
            if (rc != Z_OK) return fail(kBadEncoding);
            if (z_.avail_in == 0 && z_.avail_out != 0) return true;
        }
    }

    Result<bool> retry_raw(const Emit& emit) {
        inflateEnd(&z_);
        z_ = {};
        init(-MAX_WBITS);
        if (!ready_) return fail("out of memory");
        const std::string seen = std::move(probe_);
        stop_probing();
        std::string_view all = seen;
        return inflate_from(all, emit);
    }

    z_stream z_{};
    bool ready_ = false;
    bool ended_ = false;
    const bool gzip_;
    bool trailing_ = false;
    std::string held_;
    bool probing_ = false;
    std::string probe_;
};

class BrotliStage final : public ContentDecoder::Stage {
public:
    BrotliStage() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
    ~BrotliStage() override {
        if (state_) BrotliDecoderDestroyInstance(state_);
    }

    Result<bool> decode(std::string_view in, const Emit& emit) override {
        if (!state_) return fail("out of memory");
        if (ended_) return true;
        auto next_in = reinterpret_cast<const std::uint8_t*>(in.data());
        std::size_t avail_in = in.size();
        for (;;) {
            unsigned char* out = buffer();
            std::uint8_t* next_out = out;
            std::size_t avail_out = kPiece;
            const auto rc = BrotliDecoderDecompressStream(state_, &avail_in, &next_in, &avail_out, &next_out, nullptr);
            if (rc == BROTLI_DECODER_RESULT_ERROR) return fail(kBadEncoding);
            if (const std::size_t produced = kPiece - avail_out; produced > 0) {
                auto go = emit(view(out, produced));
                if (!go || !*go) return go;
            }
            if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
                ended_ = true;
                return true;
            }
            if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return true;
        }
    }

    bool ended() const override { return ended_; }

private:
    BrotliDecoderState* state_;
    bool ended_ = false;
};

// A zstd body may hold several frames; it is whole when the last one is.
class ZstdStage final : public ContentDecoder::Stage {
public:
    ZstdStage() : stream_(ZSTD_createDStream()) {
        if (stream_) ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, kZstdWindowLogMax);
    }
    ~ZstdStage() override {
        if (stream_) ZSTD_freeDStream(stream_);
    }

    Result<bool> decode(std::string_view in, const Emit& emit) override {
        if (!stream_) return fail("out of memory");
        ZSTD_inBuffer input{in.data(), in.size(), 0};
        for (;;) {
            unsigned char* out = buffer();
            ZSTD_outBuffer output{out, kPiece, 0};
            const std::size_t rc = ZSTD_decompressStream(stream_, &output, &input);
            if (ZSTD_isError(rc)) return fail(kBadEncoding);
            frame_done_ = rc == 0;
            if (output.pos > 0) {
                auto go = emit(view(out, output.pos));
                if (!go || !*go) return go;
            }
            if (input.pos == input.size && output.pos < output.size) return true;
        }
    }

    bool ended() const override { return frame_done_; }

private:
    ZSTD_DStream* stream_;
    bool frame_done_ = false;
};

}  // namespace

ContentDecoder::ContentDecoder(std::vector<std::unique_ptr<Stage>> stages) : stages_(std::move(stages)) {}
ContentDecoder::~ContentDecoder() = default;

Result<std::unique_ptr<ContentDecoder>> ContentDecoder::for_header(std::string_view content_encoding) {
    std::vector<std::unique_ptr<Stage>> applied;
    for (std::string_view rest = content_encoding; !rest.empty();) {
        const auto comma = rest.find(',');
        const std::string coding = ascii_lower(trim_ascii(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (coding.empty() || coding == "identity") continue;
        if (applied.size() == kMaxCodings) return fail("too many content encodings");
        if (coding == "gzip" || coding == "x-gzip")
            applied.push_back(std::make_unique<ZlibStage>(false));
        else if (coding == "deflate")
            applied.push_back(std::make_unique<ZlibStage>(true));
        else if (coding == "br")
            applied.push_back(std::make_unique<BrotliStage>());
        else if (coding == "zstd")
            applied.push_back(std::make_unique<ZstdStage>());
        else
            return fail("unrecognized content encoding");
    }
    // The coding applied last is undone first.
    std::vector<std::unique_ptr<Stage>> stages(std::make_move_iterator(applied.rbegin()),
                                               std::make_move_iterator(applied.rend()));
    return std::unique_ptr<ContentDecoder>(new ContentDecoder(std::move(stages)));
}

Result<bool> ContentDecoder::feed(std::size_t stage, std::string_view bytes, const DecodedSink& sink) {
    if (stage == stages_.size()) return sink(bytes);
    return stages_[stage]->decode(bytes, [&](std::string_view out) { return feed(stage + 1, out, sink); });
}

Result<bool> ContentDecoder::write(std::string_view encoded, const DecodedSink& sink) {
    return feed(0, encoded, sink);
}

Result<void> ContentDecoder::finish() const {
    for (const auto& stage : stages_)
        if (!stage->ended()) return fail("compressed body cut short");
    return ok();
}

}  // namespace tessaloom::net
