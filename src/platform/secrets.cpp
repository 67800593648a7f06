// The Secret Service behind the interface's secret settings. Every item carries the attributes
// app = "quorvane" and key = the interface's key, under one schema of our own.
#include "platform/secrets.hpp"

#include <libsecret/secret.h>

#include <deque>
#include <functional>
#include <mutex>

#include "runtime/pool.hpp"

namespace tessaloom::platform {
namespace {

constexpr const char* kApp = "quorvane";

const SecretSchema* schema() {
    static const SecretSchema s = {
        "app.quorvane.Secret",
        SECRET_SCHEMA_NONE,
        {{"app", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    };
    return &s;
}

// Takes over `error` and frees it, so a caller must not use it afterwards; a null error still
// gives a full sentence.
std::string unavailable(GError* error) {
    std::string text = "The system keyring (Secret Service) is not available: ";
    text += error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// Keyring calls block and must keep their order (a later save must not overtake an earlier one),
// so they run one at a time on a pool thread, in arrival order.
class SerialWorker {
public:
    // running_ is read and set under the lock that guards the queue, so at most one drain exists.
    // A job posted while it runs is just queued, and that drain picks it up.
    void post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (running_) return;
        running_ = true;
        runtime::spawn([this] { drain(); });
    }

private:
    void drain() {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(mutex_);
                if (jobs_.empty()) {
                    // Cleared under the same lock that found the queue empty: a later post sees
                    // false and spawns a new drain, so no job is left waiting.
                    running_ = false;
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs outside the lock, so other threads can post while a keyring call blocks.
            job();
        }
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
};

SerialWorker& worker() {
    static auto* w = new SerialWorker;  // lives as long as the process; jobs may run at exit
    return *w;
}

void load_operation(const AppHandle&, const json&, Reply reply) {
    worker().post([reply] {
        auto entries = secrets::load_all();
        if (!entries) return reply.error(entries.error());
        json answer = json::object();
        for (auto& [key, value] : *entries) answer[key] = value;
        reply.ok(answer);
    });
}

void save_operation(const AppHandle&, const json& args, Reply reply) {
    // Null when args is not an object or has no `entries`; both end in the same error below.
    const json* entries = args.is_object() && args.contains("entries") ? &args["entries"] : nullptr;
    // The whole object is checked before anything is queued: one empty key or one value that is
    // not a string rejects the call with nothing stored.
    bool valid = entries && entries->is_object();
    if (valid)
        for (auto& [key, value] : entries->items())
            if (key.empty() || !value.is_string()) valid = false;
    if (!valid) return reply.error("secrets.save needs `entries`: an object of texts by key");
    // The job takes its own copy, because `entries` points into the caller's args, which need not
    // live until the job runs.
    worker().post([reply, entries = *entries] {
        for (auto& [key, value] : entries.items()) {
            // Stops at the first failure. Entries stored before it stay in the keyring, so an
            // error answer does not mean that nothing changed.
            if (auto stored = secrets::store(key, value.get<std::string>()); !stored) return reply.error(stored.error());
        }
        reply.ok(nullptr);
    });
}

}  // namespace

namespace secrets {

Result<std::map<std::string, std::string>> load_all() {
    GError* error = nullptr;
    // Searching by `app` alone, without a `key`, is what makes this match every entry of the
    // program.
    GList* items = secret_password_search_sync(
        schema(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error, "app", kApp, nullptr);
    if (error) return fail(unavailable(error));
    std::map<std::string, std::string> entries;
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<SecretRetrievable*>(l->data);
        GHashTable* attributes = secret_retrievable_get_attributes(item);
        const char* key = attributes ? static_cast<const char*>(g_hash_table_lookup(attributes, "key")) : nullptr;
        GError* value_error = nullptr;
        SecretValue* value = key ? secret_retrievable_retrieve_secret_sync(item, nullptr, &value_error) : nullptr;
        const char* text = value ? secret_value_get_text(value) : nullptr;
        // An item without a key or readable text is skipped, and emplace keeps the first of two
        // items with the same key.
        if (key && text) entries.emplace(key, text);
        if (value) secret_value_unref(value);
        // A failed read costs only this item; the others are still loaded.
        if (value_error) g_error_free(value_error);
        if (attributes) g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    return entries;
}

Result<void> store(const std::string& key, const std::string& value) {
    GError* error = nullptr;
    if (value.empty()) {
        // When nothing matches, libsecret returns false without setting `error`, so removing an
        // absent key counts as success.
        secret_password_clear_sync(schema(), nullptr, &error, "app", kApp, "key", key.c_str(), nullptr);
    } else {
        std::string label = "Quorvane: " + key;
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &error,
                                   "app", kApp, "key", key.c_str(), nullptr);
    }
    if (error) return fail(unavailable(error));
    return ok();
}

}  // namespace secrets

ServicePlugin secret_service() {
    ServicePlugin plugin;
    plugin.operations = {{"secrets.load", load_operation}, {"secrets.save", save_operation}};
    return plugin;
}

}  // namespace tessaloom::platform
