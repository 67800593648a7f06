// Native dialogs for the interface: save-file, message and confirmation. They never block the
// main loop: each answers its call when the user responds.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/app_core.hpp"
#include "platform/services.hpp"

namespace tessaloom::platform {
namespace {

// The files the user chose in this run: saving writes only to the first kind, uploading reads only
// the second.
std::mutex g_saved_mutex;
// One mutex guards both sets. Paths are only added, so a choice counts until the process ends.
std::set<std::string, std::less<>> g_saved_paths;
std::set<std::string, std::less<>> g_opened_paths;

// Resolves dots and the symlinks of the part that exists, so a file about to be created can be
// normalised too; on an error only the text is tidied. Choices are stored and looked up through
// this function, which makes two spellings match: without symlinks, "/home/u/x/../a.txt" and
// "/home/u/a.txt" are one entry.
std::string normal_path(std::string_view path) {
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    return ec ? std::filesystem::path(path).lexically_normal().string() : p.string();
}

// The action alone picks the set: SAVE fills the saved paths and any other action the opened ones.
void remember_chosen(GtkFileChooserAction action, const std::string& path) {
    std::lock_guard lock(g_saved_mutex);
    (action == GTK_FILE_CHOOSER_ACTION_SAVE ? g_saved_paths : g_opened_paths).insert(normal_path(path));
}

// Null until the main window exists; GTK then shows the dialog without a parent.
GtkWindow* parent_of(const AppHandle& app) {
    AppCore* core = app.core();
    return core && core->main_window ? GTK_WINDOW(core->main_window) : nullptr;
}

// A missing key, a value of another type or arguments that are no object give the fallback, so
// {"title": 5} reads like no title. The contains check has to come first, because indexing a const
// json with an absent key is undefined.
std::string text_arg(const json& args, const char* key, std::string fallback = {}) {
    if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
    return fallback;
}

// An unknown or empty kind counts as info.
GtkMessageType message_type(const std::string& kind) {
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    return GTK_MESSAGE_INFO;
}

/// Shows a message (ok only) or confirmation (ok + cancel) dialog; `done(true)` on OK.
void show_dialog(GtkWindow* parent, const std::string& title, const std::string& message, const std::string& kind,
                 bool confirm, const std::string& ok_label, const std::string& cancel_label,
                 std::function<void(bool)> done) {
    // The message goes through "%s", so a percent sign in it is printed and not taken as a format
    // directive. A confirmation without a kind gets the question icon.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                               confirm && kind.empty() ? GTK_MESSAGE_QUESTION : message_type(kind),
                                               GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // Closing the window or pressing Escape sends a response other than OK, so `done` gets false
    // for those just as for the cancel button.
    if (confirm) gtk_dialog_add_button(GTK_DIALOG(dialog), cancel_label.empty() ? "_Cancel" : cancel_label.c_str(),
                                       GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.empty() ? "_OK" : ok_label.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // The callback must outlive this function, which returns while the dialog is still open. The
    // signal's destroy notify frees it, so it is released even when the dialog goes away with its
    // parent and no response arrives.
    auto* cb = new std::function<void(bool)>(std::move(done));
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
            (*static_cast<std::function<void(bool)>*>(data))(response == GTK_RESPONSE_OK);
            // Comes after the callback, because destroying the dialog drops the handler and with
            // it the function just called.
            gtk_widget_destroy(GTK_WIDGET(d));
        }),
        cb, [](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
        GConnectFlags(0));
    gtk_widget_show_all(dialog);
}

// The save or open dialog; answers the chosen path, or null when the user cancelled.
void file_dialog(const AppHandle& app, const json& args, Reply reply, GtkFileChooserAction action) {
    const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    GtkWidget* chooser = gtk_file_chooser_dialog_new(text_arg(args, "title").c_str(), parent_of(app), action, "_Cancel",
                                                     GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open",
                                                     GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    // GTK itself asks before an existing file is accepted, so the response below arrives only
    // after the user agreed to replace it.
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    std::string suggested = text_arg(args, "defaultPath");
    // "/home/u/report.pdf" opens the folder "/home/u" with "report.pdf" as the name. A bare
    // "report.pdf", or a folder that does not exist, sets only the name and leaves the folder to
    // GTK.
    if (save && !suggested.empty()) {
        std::filesystem::path p(suggested);
        if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path()))
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), p.parent_path().c_str());
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), p.filename().c_str());
    }
    if (args.is_object() && args.contains("filters") && args["filters"].is_array()) {
        for (const auto& f : args["filters"]) {
            if (!f.is_object()) continue;
            // The filter starts with a floating reference that the chooser takes over when it is
            // added, so nothing is released here. An extension "pdf" becomes the pattern "*.pdf";
            // entries that are not strings are skipped.
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, text_arg(f, "name").c_str());
            if (f.contains("extensions") && f["extensions"].is_array())
                for (const auto& ext : f["extensions"])
                    if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        }
    }
    // The call is answered long after this function returns, so the Reply moves to the heap and
    // belongs to the signal connection, whose destroy notify deletes it.
    auto* pending = new Reply(std::move(reply));
    g_signal_connect_data(
        chooser, "response",
        G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
            auto* r = static_cast<Reply*>(data);
            // Stays null for cancel, for a closed window and for a choice that has no local file
            // name.
            json answer = nullptr;
            if (response == GTK_RESPONSE_ACCEPT) {
                if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                    answer = std::string(file);
                    // Recorded before the answer goes out, so a save or upload the page starts on
                    // receiving the path already finds it in the set. The action is read back from
                    // the chooser because this captureless callback cannot see the `action`
                    // parameter.
                    remember_chosen(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(d)), file);
                    g_free(file);
                }
            }
            r->ok(answer);
            gtk_widget_destroy(GTK_WIDGET(d));
        }),
        pending, [](gpointer data, GClosure*) { delete static_cast<Reply*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(chooser);
}

// Answers null whichever way the dialog is closed; the caller learns only that it is gone.
void message_dialog(const AppHandle& app, const json& args, Reply reply) {
    show_dialog(parent_of(app), text_arg(args, "title", "Quorvane"), text_arg(args, "message"),
                text_arg(args, "kind", "info"), false, text_arg(args, "okLabel"), {},
                [reply](bool) { reply.ok(nullptr); });
}

// No default kind is given here, unlike for messages: the empty text is what selects the question
// icon.
void confirm_dialog(const AppHandle& app, const json& args, Reply reply) {
    show_dialog(parent_of(app), text_arg(args, "title", "Quorvane"), text_arg(args, "message"),
                text_arg(args, "kind"), true, text_arg(args, "okLabel"), text_arg(args, "cancelLabel"),
                [reply](bool ok) { reply.ok(ok); });
}

// The page's alert becomes the native message dialog (not waited for); confirm becomes the
// native confirmation dialog, and the page goes on only after the user has answered.
gboolean page_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    GtkWindow* parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    // Copied into a string because the text belongs to the script dialog.
    std::string message = webkit_script_dialog_get_message(dialog);
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            show_dialog(parent, "Quorvane", message, "info", false, {}, {}, [](bool) {});
            // TRUE tells WebKit the dialog is handled. No reference was taken, so the page's alert
            // ends here while the native dialog is still showing.
            return TRUE;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
            // The extra reference keeps the script dialog open after this handler returns, and the
            // page's confirm() waits on it. The answer has to be set before the close that lets
            // the page go on, and the reference is given back last.
            webkit_script_dialog_ref(dialog);
            show_dialog(parent, "Quorvane", message, {}, true, {}, {}, [dialog](bool ok) {
                webkit_script_dialog_confirm_set_confirmed(dialog, ok);
                webkit_script_dialog_close(dialog);
                webkit_script_dialog_unref(dialog);
            });
            return TRUE;
        }
        // Prompts and leave-page questions are left to WebKit's own dialogs.
        default:
            return FALSE;
    }
}

}  // namespace

// The path is normalised before the lock is taken, which keeps that file system work outside it.
bool was_chosen_by_save_dialog(std::string_view path) {
    std::string p = normal_path(path);
    std::lock_guard lock(g_saved_mutex);
    return g_saved_paths.contains(p);
}

// `related` gets the chosen path first and the asked one second, and the search stops at the first
// true. It runs under the lock, so it must not call back into these functions: the mutex is not
// recursive. With no choice yet the answer is false.
bool relates_to_save_dialog_choice(std::string_view path,
                                   const std::function<bool(std::string_view, std::string_view)>& related) {
    std::string p = normal_path(path);
    std::lock_guard lock(g_saved_mutex);
    return std::ranges::any_of(g_saved_paths, [&](const std::string& chosen) { return related(chosen, p); });
}

bool was_chosen_by_open_dialog(std::string_view path) {
    std::string p = normal_path(path);
    std::lock_guard lock(g_saved_mutex);
    return g_opened_paths.contains(p);
}

ServicePlugin dialog_service() {
    ServicePlugin plugin;
    plugin.operations = {{"dialog.save",
                          [](const AppHandle& app, const json& args, Reply reply) {
                              file_dialog(app, args, std::move(reply), GTK_FILE_CHOOSER_ACTION_SAVE);
                          }},
                         {"dialog.open",
                          [](const AppHandle& app, const json& args, Reply reply) {
                              file_dialog(app, args, std::move(reply), GTK_FILE_CHOOSER_ACTION_OPEN);
                          }},
                         {"dialog.message", message_dialog},
                         {"dialog.confirm", confirm_dialog}};
    // Hooks the page's own alert and confirm, which come as a WebKit signal and not as service
    // calls.
    plugin.attach_main_view = [](const AppHandle&, WebKitWebView* view) {
        g_signal_connect(view, "script-dialog", G_CALLBACK(page_dialog), nullptr);
    };
    return plugin;
}

}  // namespace tessaloom::platform
