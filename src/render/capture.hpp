#pragma once
// The capture channel of hidden rendering windows: how a script in a window hands a page's HTML
// back to native code.
//
// The script navigates its window to a reserved sentinel host with the data in the fragment:
//
//   http://<kCaptureHost>/#chunk=<k>&total=<n>&token=<t>&doc=<d>&data=<encodeURIComponent(piece)>
//
// Pieces are at most 500,000 UTF-16 code units of the HTML, cut between code points so each
// piece encodes on its own. The window's navigation handler cancels every such navigation,
// stores the piece and acknowledges it; the script sends the next piece only after the
// acknowledgement (a navigation replaced before it is decided stays in the engine's memory).
// `token` is random per window, so a page cannot feed the channel; `doc` is random per document,
// so a document that replaces another starts a fresh set of pieces.
//
// The crawl's rendering windows and those of rank research use this format and host; the
// manual-capture window of rank research adds its own handler on top.
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tessaloom::render {

inline constexpr std::string_view kCaptureHost = "crawl-capture.invalid";
/// The isolated script world the capture script runs in: the page's own scripts cannot see it.
inline constexpr std::string_view kCaptureWorld = "quorvane-capture";
inline constexpr std::size_t kCaptureChunkUnits = 500000;

/// The number for the next hidden window's label ("js-crawl-{}", "perf-{}", "perf-batch-{}"):
/// one process-wide counter from 0, each call takes the next number.
std::uint64_t next_window_number();

/// A random token of 32 hexadecimal digits for one window's capture channel.
std::string new_capture_token();

/// The pieces received for one document.
struct ChunkStore {
    std::map<std::uint64_t, std::string> chunks;
    std::uint64_t total = 0;
    std::string document;  // the `doc` of the pieces held
};

/// Stores piece `chunk` of `total` (replacing an earlier piece of that index). When every index
/// 0..total-1 is there, takes those pieces out and answers their texts joined in index order.
std::optional<std::string> add_capture_chunk(ChunkStore& store, std::uint64_t chunk, std::uint64_t total,
                                             std::string text);

/// One decoded capture address.
struct CaptureChunk {
    std::uint64_t chunk = 0;
    std::uint64_t total = 0;
    std::string token;
    std::string document;
    std::string text;  // percent-decoded, valid UTF-8
    bool cut = false;  // "cut=1": the page had not settled when it was sent
};

/// Whether `uri` is an address on the capture host (any path, query or fragment).
bool is_capture_address(std::string_view uri);

/// Reads the fragment of a capture address: nothing when "chunk" or "total" is missing or not an
/// unsigned decimal number, when "data" is missing, or when the data does not decode to UTF-8.
/// The last occurrence of a repeated key counts; unknown keys are ignored.
std::optional<CaptureChunk> parse_capture_address(std::string_view uri);

/// The raw keys of a capture address's fragment; the last occurrence of a key counts.
struct CaptureFragment {
    std::optional<std::string_view> chunk, total, data, token, document, cut;
};

/// The fragment keys of `uri`; nothing when it has no fragment.
std::optional<CaptureFragment> read_capture_fragment(std::string_view uri);

/// A piece number of a capture address: decimal digits after at most one "+", within 64 bits.
std::optional<std::uint64_t> read_capture_number(std::string_view v);

/// `script` for one window: %HOST% the capture host, %TOKEN% the window's token, %CHUNK% the
/// largest piece in UTF-16 code units, and %PIECES% the shared functions `wellFormed` and
/// `pieces` that cut a document into pieces of that size.
std::string fill_capture_script(std::string_view script, std::string_view token);

/// The channel of one rendering window: its token, its pieces and the one-shot result.
class CaptureChannel {
public:
    explicit CaptureChannel(std::string token);

    const std::string& token() const { return token_; }
    /// Resolves once: with the whole HTML, or with the reason the page could not be captured
    /// (fail()); broken when the channel is closed first.
    std::future<Result<std::string>> result() { return promise_->get_future(); }

    /// The window's navigation handler. True lets the navigation proceed (every address but the
    /// capture host's); a capture address is always stopped, and an accepted piece is
    /// acknowledged through `ack(document, chunk)` (the last one too, so the script stops sending).
    bool on_navigation(std::string_view uri,
                       const std::function<void(const std::string& document, std::uint64_t chunk)>& ack);

    /// The page cannot be captured (its load failed): result() answers `reason` at once, unless
    /// it has already answered. Later pieces are dropped.
    void fail(std::string reason);

    /// Gives up: a waiting result() sees a broken channel. Later pieces are dropped.
    void close();

    /// Whether result() is still to be answered (neither answered nor closed).
    bool waiting();

    /// Whether the capture result() answered was sent before its page had settled.
    bool cut_short();

private:
    std::string token_;
    std::mutex mutex_;
    ChunkStore store_;
    std::optional<std::promise<Result<std::string>>> promise_;
    bool cut_ = false;
};

/// The script injected into rendering windows (document start, capture world). It waits until
/// the page is ready (see the script), lists the page's links in body[data-crawl-links] and
/// sends the document's HTML through the channel, marking the pieces "cut=1" when a bound ended
/// the wait before the page settled. It acts once per document; evaluating it again after the
/// load only starts the wait if it has not started.
std::string crawl_page_script(std::string_view token);

/// The events by which page_activity_script tells scripts of other worlds that the page's own
/// work (requests, short timers) started or ended; they are dispatched on the document.
inline constexpr std::string_view kPageBusyEvent = "quorvane-page-busy";
inline constexpr std::string_view kPageIdleEvent = "quorvane-page-idle";
/// Dispatched once when the page starts an interval of at most the timer limit: it may change
/// itself at any moment, so it is never taken as finished at its load event alone.
inline constexpr std::string_view kPageTickEvent = "quorvane-page-tick";

/// The script injected into the page's own world at document start (top frame): it counts the
/// page's requests in flight (fetch, XMLHttpRequest) and its pending timers of at most
/// `timer_ms` (those set from a timer while their chain is at most `chain_ms` old), and
/// dispatches kPageBusyEvent when the count leaves 0 and kPageIdleEvent when it returns to 0. A
/// page can fake these only to delay or hasten its own capture, within the capture's bounds.
std::string page_activity_script(unsigned timer_ms = 2000, unsigned chain_ms = 5000);

/// The script that acknowledges piece `chunk` of document `document` (evaluated in the capture
/// world).
std::string capture_ack_script(std::string_view document, std::uint64_t chunk);

}  // namespace tessaloom::render
