#include "platform/process.hpp"

#include <gio/gio.h>

#include <filesystem>

namespace tessaloom::platform {

Result<void> launch_default_browser(std::string_view uri) {
    std::string text(uri);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        std::string why = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return fail(why);
    }
    return ok();
}

std::string executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

Result<void> start_new_instance() {
    std::string exe = executable_path();
    if (exe.empty()) return fail("the path of the running program is unknown");
    gchar* argv[] = {exe.data(), nullptr};
    GError* error = nullptr;
    // No G_SPAWN_DO_NOT_REAP_CHILD: GLib reaps the child; we never wait for it.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
        std::string why = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return fail(why);
    }
    return ok();
}

}  // namespace tessaloom::platform
