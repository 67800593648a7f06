// The two halves of the page side of the bridge.
//
// The page's own world gets `window.__QUORVANE__` (invoke, listen, service). It cannot reach the
// native handler: that lives in an isolated script world, injected into the top frame of the
// interface origin only. The halves talk through DOM events on the document with string payloads,
// the one thing both worlds share.
#include "base/json.hpp"
#include "platform/app_core.hpp"

namespace tessaloom::platform {

std::string bridge_page_script() {
    return R"JS((() => {
  if (window.__QUORVANE__) return;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const send = (kind, name, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    const detail = JSON.stringify({ id, kind, name: String(name), args: args === undefined || args === null ? {} : args });
    document.dispatchEvent(new CustomEvent('quorvane:request', { detail }));
  });
  const settle = (msg) => {
    const p = pending.get(msg.id);
    if (!p) return;
    pending.delete(msg.id);
    if (msg.ok) p.resolve(msg.value); else p.reject(msg.error);
  };
  const read = (text) => { try { return JSON.parse(text); } catch { return null; } };
  // Long answers are read on a thread of their own: reading a megabyte of JSON held the window
  // for a tenth of a second. Answers and events that arrive meanwhile wait for it, so the page
  // takes everything in the order it came, and the code awaiting the long answer runs before them.
  const LONG_ANSWER = 64 * 1024;
  const waiting = [];
  let busy = false;
  let reader;
  const inTurn = (step) => { if (busy) waiting.push(step); else step(); };
  const readLong = (text) => {
    busy = true;
    const finish = (msg) => {
      if (msg) settle(msg);
      setTimeout(() => {
        busy = false;
        while (!busy && waiting.length > 0) waiting.shift()();
      }, 0);
    };
    try {
      reader ??= new Worker(URL.createObjectURL(new Blob(
        ['onmessage = (e) => { let m = null; try { m = JSON.parse(e.data); } catch {} postMessage(m); };'],
        { type: 'text/javascript' })));
    } catch {
      reader = null;
    }
    if (!reader) { finish(read(text)); return; }
    reader.onmessage = (e) => finish(e.data);
    reader.onerror = () => { reader = null; finish(read(text)); };
    reader.postMessage(text);
  };
  document.addEventListener('quorvane:response', (e) => {
    if (typeof e.detail !== 'string') return;
    const text = e.detail;
    inTurn(() => {
      if (text.length > LONG_ANSWER) { readLong(text); return; }
      const msg = read(text);
      if (msg) settle(msg);
    });
  });
  // Events arrive in batches: a JSON array of {event, payload} in the order they were emitted.
  document.addEventListener('quorvane:event', (e) => {
    if (typeof e.detail !== 'string') return;
    const text = e.detail;
    inTurn(() => {
      for (const msg of JSON.parse(text)) {
        const set = listeners.get(msg.event);
        if (!set) continue;
        for (const handler of [...set]) {
          try { handler(msg.payload); } catch (err) { console.error(err); }
        }
      }
    });
  });
  const bridge = Object.freeze({
    invoke: (command, args) => send('command', command, args),
    service: (name, args) => send('service', name, args),
    listen: (event, handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const entry = (payload) => handler(payload);
      listeners.get(event).add(entry);
      return () => { const set = listeners.get(event); if (set) set.delete(entry); };
    },
  });
  Object.defineProperty(window, '__QUORVANE__', { value: bridge, enumerable: false, configurable: false, writable: false });
})();)JS";
}

std::string bridge_world_script(std::string_view origin) {
    std::string script = R"JS((() => {
  const ORIGIN = __ORIGIN__;
  if (window.top !== window || location.origin !== ORIGIN) return;
  const handler = window.webkit.messageHandlers.__HANDLER__;
  const respond = (text) => document.dispatchEvent(new CustomEvent('quorvane:response', { detail: text }));
  document.addEventListener('quorvane:request', (e) => {
    if (typeof e.detail !== 'string') return;
    // The id is read from the start of the call, where the page writes it: reading the whole call
    // (a megabyte with a page's source in it) held the window, and the shell reads it anyway.
    const start = /^\{"id":(\d{1,16}),/.exec(e.detail.slice(0, 32));
    const id = start ? Number(start[1]) : NaN;
    if (!Number.isSafeInteger(id)) return;
    // The answer comes with the deliveries below; the message itself is only refused or taken.
    handler.postMessage(e.detail).catch(
      (err) => respond(JSON.stringify({ id, ok: false, error: err && typeof err.message === 'string' ? err.message : String(err) })));
  });
  // A batch of events, then the answers of calls (keyed "0", "1", ... in their order), each
  // {"id","ok","value"|"error"} as text, behind the events emitted before them.
  window.__quorvaneDeliver = (text, answers) => {
    if (text) document.dispatchEvent(new CustomEvent('quorvane:event', { detail: text }));
    if (answers) for (const key of Object.keys(answers)) respond(answers[key]);
  };
  // A long answer comes in pieces, a delivery each, so no one task of the page takes in all of
  // it; the last piece completes it.
  let pieces = [];
  window.__quorvaneDeliverPiece = (piece, last) => {
    pieces.push(piece);
    if (!last) return;
    const text = pieces.join('');
    pieces = [];
    respond(text);
  };
})();)JS";
    auto replace = [&](std::string_view what, const std::string& with) {
        auto pos = script.find(what);
        script.replace(pos, what.size(), with);
    };
    replace("__ORIGIN__", dump_json(json(std::string(origin))));
    replace("__HANDLER__", kBridgeHandler);
    return script;
}

}  // namespace tessaloom::platform
