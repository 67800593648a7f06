/*
 * Carries a rendered page's HTML out of the browser through navigations. The injected script waits
 * until the page has settled, cuts its HTML into numbered pieces and navigates to one capture
 * address per piece, with the data in the fragment. The channel checks the token, collects the
 * pieces by index and settles its future when none is missing. The script moves on only after an
 * acknowledgement and repeats the current piece until then. A channel answers once; its mutex
 * guards the store and the promise, whose presence means that an answer is still awaited.
 */
#include "render/capture.hpp"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <vector>

#include "base/json.hpp"
#include "base/random_token.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "net/url_encode.hpp"

namespace tessaloom::render {
namespace {

// The functions every capture script cuts its document with: `wellFormed` (lone surrogates become
// U+FFFD, so each piece encodes as UTF-8) and `pieces` (CHUNK code units at most, never splitting
// a surrogate pair).
constexpr std::string_view kPieceFunctions = R"JS(  function wellFormed(s) {
    if (s.toWellFormed) return s.toWellFormed();
    var out = '';
    for (var i = 0; i < s.length; i++) {
      var c = s.charCodeAt(i);
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.length) {
        var d = s.charCodeAt(i + 1);
        if (d >= 0xDC00 && d <= 0xDFFF) { out += s.charAt(i) + s.charAt(i + 1); i++; continue; }
      }
      out += (c >= 0xD800 && c <= 0xDFFF) ? '\uFFFD' : s.charAt(i);
    }
    return out;
  }
  function pieces(s) {
    var out = [];
    for (var i = 0; i < s.length;) {
      var end = Math.min(i + CHUNK, s.length);
      if (end < s.length) { var c = s.charCodeAt(end - 1); if (c >= 0xD800 && c <= 0xDBFF) end--; }
      out.push(s.slice(i, end));
      i = end;
    }
    return out.length ? out : [''];
  })JS";

// The capture script. It runs in the capture world, so its globals are invisible to the page.
// Filled in per window by fill_capture_script.
//
// Readiness: the page is captured once it shows something (visible text, a link or an image;
// text inside script, style, template, noscript and svg does not count), its load event has
// fired, none of its own work is pending (requests in flight and short timers, as
// page_activity_script reports them, and scripts it added after the load), and its DOM has then
// been quiet: for SETTLE when the DOM changed after the load without tracked work to explain it
// (work the activity script cannot see may still be going on) or the page runs short intervals
// (it may change at any moment); for SHORT when only its tracked work went on after the load;
// for only GRACE when nothing did (a page that was finished at its load event is taken at
// once). An empty mount point ("root", "app") holds the capture back while its application
// starts, for at most MOUNT. A page that never settles is captured BOUND after its load, marked
// cut; one that never shows anything, at LONGEST.
constexpr std::string_view kPageScript = R"JS((function () {
  if (location.protocol !== 'http:' && location.protocol !== 'https:') return;
  if (window.__crawl_injected) { if (window.__crawlKick) window.__crawlKick(); return; }
  window.__crawl_injected = true;
  var HOST = '%HOST%', TOKEN = '%TOKEN%', CHUNK = %CHUNK%, LONGEST = 20000, GRACE = 50, SHORT = 150,
      SETTLE = 500, LATE = 100, EXPLAINED = 30, MOUNT = 3000, BOUND = 10000, NO_LOAD = 3000, RESEND = 1500;
  var startedAt = Date.now(), lastChange = startedAt, parsedAt = 0, loadedAt = 0, shownAt = 0;
  var tracked = false, untracked = false, busy = false, ticking = false, scripts = 0, idleAt = 0;
  var started = false, sent = false, timer = 0, dueAt = 0;
  var doc = Math.random().toString(36).slice(2) + Date.now().toString(36);
  // What happens after the load: the page's own tracked work, or a DOM change that no such work
  // explains (work the activity script cannot see: it earns the longer settle time).
  function activity(dom) {
    var now = lastChange = Date.now();
    if (!loadedAt) return;
    if (dom && !busy && scripts === 0 && now - idleAt > EXPLAINED) untracked = true;
    else tracked = true;
  }
  // A script the page adds after its load is work in flight until it has run or failed.
  function watchScript(n) {
    if (n.nodeName !== 'SCRIPT' || !n.src) return;
    scripts++;
    var done = function () { n.removeEventListener('load', done); n.removeEventListener('error', done); scripts--; activity(false); };
    n.addEventListener('load', done);
    n.addEventListener('error', done);
  }
  var observer = new MutationObserver(function (records) {
    if (loadedAt)
      for (var i = 0; i < records.length; i++)
        for (var j = 0; j < records[i].addedNodes.length; j++) watchScript(records[i].addedNodes[j]);
    activity(true);
  });
  observer.observe(document, { childList: true, subtree: true, characterData: true });
  document.addEventListener('%BUSY%', function () { busy = true; activity(false); });
  document.addEventListener('%IDLE%', function () { busy = false; idleAt = Date.now(); activity(false); soon(SHORT); });
  document.addEventListener('%TICK%', function () { ticking = true; });
  var HIDDEN = { SCRIPT: 1, STYLE: 1, TEMPLATE: 1, NOSCRIPT: 1, svg: 1, IFRAME: 1 };
  function hasVisibleText(root) {
    var walk = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
      acceptNode: function (n) { return n.nodeType === 1 && HIDDEN[n.nodeName] ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT; }
    });
    for (var n = walk.nextNode(); n; n = walk.nextNode()) if (n.nodeType === 3 && /\S/.test(n.data)) return true;
    return false;
  }
  function shows() {
    var b = document.body;
    return !!b && (hasVisibleText(b) || !!b.querySelector('a[href], img'));
  }
  function mountPending() {
    var m = document.getElementById('root') || document.getElementById('app');
    return !!m && !hasVisibleText(m);
  }
  function links() {
    var seen = new Set(), out = [], anchors = document.querySelectorAll('a[href]');
    for (var i = 0; i < anchors.length; i++) {
      var h = (anchors[i].getAttribute('href') || '').trim();
      if (!h || h.charAt(0) === '#' || h.indexOf('javascript:') === 0 || h.indexOf('mailto:') === 0 ||
          h.indexOf('tel:') === 0 || seen.has(h)) continue;
      seen.add(h);
      out.push(h);
    }
    return out;
  }
%PIECES%
  function send(cut) {
    if (sent) return;
    sent = true;
    clearTimeout(timer);
    observer.disconnect();
    var list = links();
    if (document.body) document.body.setAttribute('data-crawl-links', JSON.stringify(list));
    var html = wellFormed(document.documentElement ? document.documentElement.outerHTML : '');
    var parts = pieces(html), head = 'http://' + HOST + '/#total=' + parts.length + '&token=' + TOKEN + '&doc=' + doc +
        (cut ? '&cut=1' : '');
    var urls = parts.map(function (p, k) { return head + '&chunk=' + k + '&data=' + encodeURIComponent(p); });
    var next = 0, resend = 0;
    function go() {
      clearTimeout(resend);
      if (next >= urls.length) return;
      location.href = urls[next];
      resend = setTimeout(go, RESEND);
    }
    window.__crawlAck = function (d, k) {
      if (d !== doc || k !== next) return;
      next = k + 1;
      go();
    };
    go();
  }
  function soon(wait) {
    if (sent || !started) return;
    clearTimeout(timer);
    dueAt = Date.now() + wait;
    timer = setTimeout(check, wait);
  }
  function check() {
    if (sent) return;
    try { step(); } catch (e) { send(true); }
  }
  function step() {
    var now = Date.now();
    if (now - startedAt >= LONGEST) { send(true); return; }
    if (!shownAt && shows()) shownAt = now;
    var base = loadedAt || (parsedAt && now - parsedAt >= NO_LOAD ? parsedAt + NO_LOAD : 0);
    if (!shownAt || !base) { soon(100); return; }
    if (now - base >= BOUND) { send(true); return; }
    if (busy || scripts > 0) { tracked = true; soon(100); return; }
    var settle = untracked || ticking ? SETTLE : tracked ? SHORT : GRACE, quiet = now - Math.max(lastChange, base);
    if (quiet < settle) { soon(settle - quiet); return; }
    if (mountPending() && now - parsedAt < MOUNT) { soon(100); return; }
    // A look that came late found the process stalled, not the page quiet: the page's own timers
    // were held up as well. Look again once they have had their turn.
    if (now - dueAt > LATE) { soon(SHORT); return; }
    send(false);
  }
  function begin() {
    if (!parsedAt) parsedAt = Date.now();
    if (!started) { started = true; soon(0); }
  }
  // The first look comes GRACE after the load event, once the page's own load handlers have run
  // and said what work they started.
  function loaded() { if (!loadedAt) loadedAt = Date.now(); begin(); soon(GRACE); }
  window.__crawlKick = function () {
    if (document.readyState === 'complete') { if (!loadedAt) loaded(); }
    else if (document.readyState === 'interactive') begin();
  };
  if (document.readyState === 'complete') loaded();
  else {
    if (document.readyState === 'interactive') begin();
    else document.addEventListener('DOMContentLoaded', begin);
    window.addEventListener('load', loaded);
  }
})();)JS";

// The page's side of readiness, in the page's own world: requests in flight and pending timers
// that the page set for at most TIMER ms. Timers that a timer set count while their chain is no
// older than CHAIN (a clock that ticks by timers is not work that ends); intervals and animation
// frames never count.
constexpr std::string_view kActivityScript = R"JS((function () {
  if (window !== window.top) return;
  var TIMER = %TIMER%, CHAIN = %CHAIN%, BUSY = '%BUSY%', IDLE = '%IDLE%', TICK = '%TICK%';
  var pending = 0, chainStart = 0, timers = new Map(), ticked = false;
  function signal(type) {
    try { document.dispatchEvent(new Event(type)); } catch (e) {}
  }
  function up() { if (pending++ === 0) signal(BUSY); }
  function down() { if (pending > 0 && --pending === 0) signal(IDLE); }
  var setT = window.setTimeout, clearT = window.clearTimeout;
  window.setTimeout = function (fn, delay) {
    if (typeof fn !== 'function') return setT.apply(window, arguments);
    var wait = Number(delay) || 0, root = chainStart || Date.now();
    var counted = wait <= TIMER && Date.now() - root <= CHAIN;
    var args = Array.prototype.slice.call(arguments, 2), id;
    id = setT.call(window, function () {
      if (counted) timers.delete(id);
      var outer = chainStart;
      // What a long timer starts is a chain of its own.
      chainStart = wait > TIMER ? Date.now() : root;
      try { return fn.apply(window, args); } finally { chainStart = outer; if (counted) down(); }
    }, wait);
    if (counted) { timers.set(id, true); up(); }
    return id;
  };
  var setI = window.setInterval;
  window.setInterval = function (fn, delay) {
    if (!ticked && (Number(delay) || 0) <= TIMER) { ticked = true; signal(TICK); }
    return setI.apply(window, arguments);
  };
  window.clearTimeout = function (id) {
    if (timers.delete(id)) down();
    return clearT.call(window, id);
  };
  if (window.fetch) {
    var f = window.fetch;
    window.fetch = function () {
      up();
      var settle = function () { setT.call(window, down, 0); };
      try {
        var p = f.apply(this, arguments);
        p.then(settle, settle);
        return p;
      } catch (e) { down(); throw e; }
    };
  }
  if (window.XMLHttpRequest) {
    var send = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.send = function () {
      var x = this, done = false;
      var end = function () { if (!done) { done = true; x.removeEventListener('loadend', end); setT.call(window, down, 0); } };
      up();
      x.addEventListener('loadend', end);
      try { return send.apply(x, arguments); } catch (e) { end(); throw e; }
    };
  }
})();)JS";

}  // namespace

// Reads the whole text as a decimal number or not at all: "12" and "+12" give 12, while "", "+",
// "-1", "12a" and values above 64 bits give nothing. from_chars stops at the "a" without an error,
// hence the comparison of the end.
std::optional<std::uint64_t> read_capture_number(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    return n;
}

std::uint64_t next_window_number() {
    // fetch_add returns the value before the addition, so numbers start at 0 and two threads never
    // get the same one. Handlers find their window by a label built from it, so it must not
    // repeat.
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1);
}

// Hex digits need no escaping in either place that carries the token, the quoted string in the
// script and the address fragment.
std::string new_capture_token() { return random_hex_token(16); }

// Adds one piece and gives the joined document once all are there. With a total of 3, pieces 0 and
// 2 make a count of 2; piece 1 makes it 3, and the text is joined in index order. A repeated piece
// replaces its earlier copy without raising the count, so resending does no harm. A total of 0
// completes at once with an empty text; the script sends one empty piece for an empty document
// instead.
std::optional<std::string> add_capture_chunk(ChunkStore& store, std::uint64_t chunk, std::uint64_t total,
                                             std::string text) {
    store.total = total;
    store.chunks.insert_or_assign(chunk, std::move(text));
    // Only indices below `total` count: stray higher pieces must not complete a short page.
    auto below = store.chunks.lower_bound(total);
    auto have = static_cast<std::uint64_t>(std::distance(store.chunks.begin(), below));
    // The keys are distinct and unsigned, so a count equal to total means that 0 to total - 1 are
    // all present.
    if (have < total) return std::nullopt;
    std::size_t size = 0;
    for (auto it = store.chunks.begin(); it != below; ++it) size += it->second.size();
    std::string html;
    html.reserve(size);
    for (auto it = store.chunks.begin(); it != below;) {
        html += it->second;
        // Each piece is freed once copied, so a large page is not held twice. Erasing from a map
        // leaves other iterators valid, so below still marks the end.
        it = store.chunks.erase(it);
    }
    return html;
}

// Compares only the host, case-sensitively and whatever the scheme. The authority is cut out
// before user info and port are removed, so an "@" or ":" later in the address is not mistaken for
// theirs. A page that carries a capture address in its query does not match, as the first "://" is
// its own.
bool is_capture_address(std::string_view uri) {
    std::size_t scheme = uri.find("://");
    if (scheme == std::string_view::npos) return false;
    std::string_view rest = uri.substr(scheme + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (auto colon = authority.find(':'); colon != std::string_view::npos) authority = authority.substr(0, colon);
    return authority == kCaptureHost;
}

// Index, total and data are required. Token, document id and cut mark may be absent; whether the
// token is right is left to the channel.
std::optional<CaptureChunk> parse_capture_address(std::string_view uri) {
    auto f = read_capture_fragment(uri);
    if (!f || !f->chunk || !f->total || !f->data) return std::nullopt;
    auto k = read_capture_number(*f->chunk);
    auto n = read_capture_number(*f->total);
    if (!k || !n) return std::nullopt;
    CaptureChunk out;
    out.chunk = *k;
    out.total = *n;
    // Decoding comes after the split at "&" and "=", so those characters inside the HTML survive:
    // "a%26b" stays one value and becomes "a&b" here.
    out.text = net::url_detail::percent_decode(*f->data);
    // Each piece has to be valid UTF-8 by itself. It is, because the script replaces lone
    // surrogates and never cuts a pair: a character of two code units travels as four bytes in one
    // piece.
    if (!is_valid_utf8(out.text)) return std::nullopt;
    if (f->token) out.token = net::url_detail::percent_decode(*f->token);
    if (f->document) out.document = net::url_detail::percent_decode(*f->document);
    out.cut = f->cut == "1";
    return out;
}

// Splits the fragment into its known fields, values still percent-encoded:
// "#total=3&chunk=1&data=%3Cp%3E" gives "3", "1" and "%3Cp%3E". Unknown keys and parts without "="
// are skipped, and the last of a repeated key wins. Only an address without "#" gives nothing, so
// callers test the fields they need.
std::optional<CaptureFragment> read_capture_fragment(std::string_view uri) {
    std::size_t hash = uri.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    std::string_view fragment = uri.substr(hash + 1);
    CaptureFragment f;
    while (!fragment.empty()) {
        std::size_t amp = fragment.find('&');
        std::string_view part = fragment.substr(0, amp);
        fragment = amp == std::string_view::npos ? std::string_view() : fragment.substr(amp + 1);
        std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = part.substr(0, eq), value = part.substr(eq + 1);
        if (key == "chunk") f.chunk = value;
        else if (key == "total") f.total = value;
        else if (key == "data") f.data = value;
        else if (key == "token") f.token = value;
        else if (key == "doc") f.document = value;
        else if (key == "cut") f.cut = value;
    }
    return f;
}

// The optional holds the promise while an answer is awaited and is empty once the channel is
// answered, failed or closed. Setting a promise twice would throw, so methods test it first.
CaptureChannel::CaptureChannel(std::string token) : token_(std::move(token)), promise_(std::in_place) {}

// Decides one navigation: true lets an ordinary address go ahead, false stops a capture address,
// so the page stays in place while it sends. A piece that is malformed, has another token or comes
// after the answer gets no acknowledgement. An accepted piece gets one, the last too, which ends
// the script's resending.
bool CaptureChannel::on_navigation(std::string_view uri,
                                   const std::function<void(const std::string&, std::uint64_t)>& ack) {
    if (!is_capture_address(uri)) return true;
    auto piece = parse_capture_address(uri);
    if (!piece || piece->token != token_) return false;
    {
        std::lock_guard lock(mutex_);
        if (!promise_) return false;  // already answered or closed
        // Another id means another document, for example after a redirect, and its pieces must not
        // fill gaps in the old one. With 0 and 1 of 3 held, piece 0 of 2 from a new document
        // leaves just that piece.
        if (piece->document != store_.document) store_ = ChunkStore{.document = piece->document};
        if (auto html = add_capture_chunk(store_, piece->chunk, piece->total, std::move(piece->text))) {
            // Written under the lock that cut_short takes, so a caller woken by the future reads
            // the mark of this page.
            cut_ = piece->cut;
            promise_->set_value(std::move(*html));
            promise_.reset();
            store_ = ChunkStore{};
        }
    }
    // Called after the lock is released, so the callback may use the channel without a deadlock.
    // Only the text has been moved out of the piece.
    if (ack) ack(piece->document, piece->chunk);
    return false;
}

// Settles the wait with a failed Result as its value, not with an exception. The first outcome
// stands: after an answer or a close this does nothing.
void CaptureChannel::fail(std::string reason) {
    std::lock_guard lock(mutex_);
    if (!promise_) return;
    promise_->set_value(tessaloom::fail(std::move(reason)));
    promise_.reset();
}

// Destroying a promise that was never set makes the waiting get() throw a future_error, which
// tells a closed window from a failed capture. After an answer no promise is left, so closing
// loses nothing.
void CaptureChannel::close() {
    std::lock_guard lock(mutex_);
    promise_.reset();
}

bool CaptureChannel::waiting() {
    std::lock_guard lock(mutex_);
    return promise_.has_value();
}

// Has a meaning only once a page has been answered. The script sets the mark when it sends at a
// time limit or because its readiness check threw.
bool CaptureChannel::cut_short() {
    std::lock_guard lock(mutex_);
    return cut_;
}

// The piece functions go in first, so a placeholder in them would be filled by the later steps.
// Values are inserted unescaped, mostly between single quotes, so they must not contain a quote, a
// backslash or a line break.
std::string fill_capture_script(std::string_view script, std::string_view token) {
    std::string out = replace_all(script, "%PIECES%", kPieceFunctions);
    out = replace_all(out, "%HOST%", kCaptureHost);
    out = replace_all(out, "%TOKEN%", token);
    out = replace_all(out, "%BUSY%", kPageBusyEvent);
    out = replace_all(out, "%IDLE%", kPageIdleEvent);
    out = replace_all(out, "%TICK%", kPageTickEvent);
    return replace_all(out, "%CHUNK%", std::to_string(kCaptureChunkUnits));
}

// A page that shows something, loads at 1000 ms and then does nothing is sent at about 1050. If a
// request it started ends at 1400 without a DOM change, the wait of 150 ms applies and it is sent
// at about 1550. Running the script again in the same document only prompts the first copy.
std::string crawl_page_script(std::string_view token) { return fill_capture_script(kPageScript, token); }

// With timer_ms 1000 and chain_ms 2000, a timeout of 300 ms counts as work and one of 1500 ms does
// not. One that sets itself again every 500 ms counts until 2000 ms after the first; the one set
// at 2500 does not, so the page can become idle. The event names must match the capture script's,
// as the two worlds share the DOM but no globals.
std::string page_activity_script(unsigned timer_ms, unsigned chain_ms) {
    std::string out = replace_all(kActivityScript, "%BUSY%", kPageBusyEvent);
    out = replace_all(out, "%IDLE%", kPageIdleEvent);
    out = replace_all(out, "%TICK%", kPageTickEvent);
    out = replace_all(out, "%TIMER%", std::to_string(timer_ms));
    return replace_all(out, "%CHAIN%", std::to_string(chain_ms));
}

// Must run in the capture script's world, where the function lives. The document id comes from the
// page, so it goes in as a quoted JSON string. The test before the call covers a document that is
// not sending yet, and the script ignores an id or index it is not waiting for.
std::string capture_ack_script(std::string_view document, std::uint64_t chunk) {
    return fmt::format("window.__crawlAck && window.__crawlAck({}, {})", dump_json(json(std::string(document))),
                       chunk);
}

}  // namespace tessaloom::render
