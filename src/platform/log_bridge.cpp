// GLib, GTK and WebKit log through GLib's structured logging; their records go through our
// subscriber, so they pass the same filter and appear in the same line format.
#include <glib.h>

#include <string>

#include "base/log.hpp"
#include "platform/app.hpp"

namespace tessaloom::platform {
namespace {

GLogWriterOutput write_glib_record(GLogLevelFlags flags, const GLogField* fields, gsize n_fields, gpointer) {
    std::string domain = "glib";
    std::string_view message;
    for (gsize i = 0; i < n_fields; ++i) {
        std::string_view key = fields[i].key;
        if (fields[i].length != -1) continue;  // binary fields carry nothing we show
        if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
        else if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
    }
    log::Level level = (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) ? log::Level::error
                       : (flags & G_LOG_LEVEL_WARNING)                     ? log::Level::warn
                       : (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) ? log::Level::info
                                                                            : log::Level::debug;
    std::string target = "glib::" + domain;
    if (log::enabled(level, target)) log::write(level, target, message);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_library_logs() { g_log_set_writer_func(write_glib_record, nullptr, nullptr); }

}  // namespace tessaloom::platform
