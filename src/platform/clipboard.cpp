// Clipboard text for the interface (paste and copy).
#include "platform/app_core.hpp"
#include "platform/services.hpp"

namespace tessaloom::platform {

// Each operation takes the Reply by value and must answer it once. Reading answers later from a
// GTK callback, writing answers before it returns.
ServicePlugin clipboard_service() {
    ServicePlugin plugin;
    plugin.operations = {
        {"clipboard.readText",
         [](const AppHandle&, const json&, Reply reply) {
             GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
             gtk_clipboard_request_text(
                 clipboard,
                 +[](GtkClipboard*, const gchar* text, gpointer data) {
                     // GTK calls this once per request, so the unique_ptr takes over the heap
                     // Reply and frees it after answering. A clipboard without text gives a null
                     // pointer, answered as JSON null, while an empty string stays a string.
                     std::unique_ptr<Reply> r(static_cast<Reply*>(data));
                     r->ok(text ? json(std::string(text)) : json(nullptr));
                 },
                 new Reply(std::move(reply)));
         }},
        {"clipboard.writeText",
         [](const AppHandle&, const json& args, Reply reply) {
             if (!args.is_object() || !args.contains("text") || !args["text"].is_string()) {
                 reply.error("clipboard.writeText needs a text");
                 return;
             }
             auto text = args["text"].get<std::string>();
             GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
             gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
             // Asks the clipboard manager, where there is one, to keep the text after this program
             // exits.
             gtk_clipboard_store(clipboard);
             reply.ok(nullptr);
         }},
    };
    return plugin;
}

}  // namespace tessaloom::platform
