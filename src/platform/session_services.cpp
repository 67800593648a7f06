#include "platform/session_services.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <thread>

namespace tessaloom::platform {
namespace {

constexpr int kCallTimeoutMs = 5000;

// The toolkit connects the window to the accessibility bus while it starts; it then asks for the
// bus's address and waits, on the main thread, for the session to start the bus first. The same
// question asked here starts it earlier. Where the user has switched the bridge off, nothing is
// started that would not have been.
void start_accessibility_bus(GDBusConnection* bus) {
    const char* off = g_getenv("NO_AT_BRIDGE");
    if (off && std::atoi(off) == 1) return;
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                   nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                   kCallTimeoutMs, nullptr, &error);
    if (answer) g_variant_unref(answer);
    g_clear_error(&error);
}

// The Secret Service is started on its first call, and every call of this process goes through
// one shared service object whose encrypted session is opened once: both are done here, while the
// window starts, rather than in the interface's first read of its secrets. Opening the session
// unlocks nothing, so no prompt can come of it.
void open_secret_service() {
    GError* error = nullptr;
    // The reference stays: the shared object then lives as long as the process, session included.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    (void)service;
    g_clear_error(&error);
}

}  // namespace

void warm_session_services() {
    std::thread([] {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        g_clear_error(&error);
        if (!bus) return;  // no session at all: the toolkit and the secret store say so themselves
        start_accessibility_bus(bus);
        open_secret_service();
        g_object_unref(bus);
    }).detach();
}

}  // namespace tessaloom::platform
