#pragma once
// The user's protected per-user storage for the interface's secret settings (API keys, tokens,
// application passwords): the desktop's keyring through the Secret Service (libsecret). Values
// are kept as text under a key the interface chooses, e.g. "llm.apiKey"; nothing of them is ever
// logged or put into an error text.
#include <map>
#include <string>

#include "base/result.hpp"
#include "platform/app.hpp"

namespace tessaloom::platform {

namespace secrets {

/// Every secret this program keeps in the keyring, by key. Blocks (D-Bus, and an unlock prompt
/// when the keyring is locked): never call it on the main thread.
Result<std::map<std::string, std::string>> load_all();

/// Stores `value` under `key`, replacing what was there; an empty value removes the entry.
/// Blocks like load_all.
Result<void> store(const std::string& key, const std::string& value);

}  // namespace secrets

/// secrets.load (answers {key: value}) and secrets.save ({entries: {key: value}}, an empty value
/// removes). Each call runs off the main thread, one after another in the order they came.
ServicePlugin secret_service();

}  // namespace tessaloom::platform
