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
  document.addEventListener('quorvane:response', (e) => {
    if (typeof e.detail !== 'string') return;
    const msg = JSON.parse(e.detail);
    const p = pending.get(msg.id);
    if (!p) return;
    pending.delete(msg.id);
    if (msg.ok) p.resolve(msg.value); else p.reject(msg.error);
  });
  // Events arrive in batches: a JSON array of {event, payload} in the order they were emitted.
  document.addEventListener('quorvane:event', (e) => {
    if (typeof e.detail !== 'string') return;
    for (const msg of JSON.parse(e.detail)) {
      const set = listeners.get(msg.event);
      if (!set) continue;
      for (const handler of [...set]) {
        try { handler(msg.payload); } catch (err) { console.error(err); }
      }
    }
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
    let id;
    try { id = JSON.parse(e.detail).id; } catch { return; }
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
