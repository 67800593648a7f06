// The secret store against a real keyring: a private session bus and an unlocked
// gnome-keyring-daemon of the test's own, in a temporary home, so the user's keyring is never
// touched. Without any Secret Service the store must answer a clear error.
#include "platform/secrets.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tessaloom::platform {
namespace {

namespace fs = std::filesystem;

// Only the start of the message is fixed; the last test compares this prefix and leaves the reason
// after it open.
constexpr const char* kUnavailable = "The system keyring (Secret Service) is not available: ";

// A bus without service activation: nothing but our keyring can answer for the secrets name.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Returns what the shell command writes to standard output, or an empty string if it cannot be
// started. The exit status is dropped, so callers must judge success by the text or by a later
// check. Reading goes on to the end of the pipe, so a daemon started this way has to let go of the
// output before this returns.
std::string run_reading(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

// Any failure, be it no bus, an error or no reply within 2000 ms, counts as not owned, so the
// caller can simply ask again. The connection is the one the process shares, so the bus address
// must be in the environment before the first call.
bool secrets_name_owned() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        nullptr);
    // The b format writes a gboolean, which is an int; a bool would be too small to receive it.
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}

// One bus and one keyring serve the whole suite, so what one test leaves behind is there for the
// next. The second test expects no llm.apiKey of the program's own, which holds because the first
// removes it before it ends.
class SecretStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/qv-keyring-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::ofstream(root_ / "bus.conf") << kBusConfig;
        // The daemons inherit these variables, so they must be set before either starts; otherwise
        // the keyring would work in the user's own folders. An empty second part stands for the
        // temporary folder itself.
        for (auto [name, sub] : {std::pair{"HOME", ""}, {"XDG_RUNTIME_DIR", ""}, {"XDG_DATA_HOME", "data"},
                                 {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"}})
            setenv(name, (root_ / sub).c_str(), 1);
        unsetenv("DISPLAY");  // no prompts, no autolaunched bus

        std::string started =
            run_reading("dbus-daemon --config-file=" + (root_ / "bus.conf").string() + " --fork --print-address=1 --print-pid=1");
        // The address comes on the first line and the process id on the second, so the newline
        // separates them. atoi gives 0 for a missing id, which the check below catches.
        auto newline = started.find('\n');
        ASSERT_NE(newline, std::string::npos) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", started.substr(0, newline).c_str(), 1);
        bus_pid_ = std::atoi(started.c_str() + newline + 1);
        ASSERT_GT(bus_pid_, 0);

        // A non-empty password creates and unlocks the login keyring without asking anyone.
        run_reading("printf quorvane-test | gnome-keyring-daemon --unlock --daemonize --components=secrets");
        // Asks up to 100 times, 20 ms apart, so for about two seconds, because the name may be
        // taken only after the command has returned.
        for (int i = 0; i < 100 && !secrets_name_owned(); ++i) usleep(20000);
        ASSERT_TRUE(secrets_name_owned()) << "gnome-keyring-daemon did not take the secrets name";
    }

    static void TearDownTestSuite() {
        // The keyring daemon leaves with its bus.
        if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);
        // With an error code, a file that cannot be removed does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    static inline fs::path root_;
    // Stays 0 until the bus has reported its id. The teardown signals only a positive value, since
    // kill with 0 would reach the test's own process group.
    static inline pid_t bus_pid_ = 0;
};

TEST_F(SecretStoreTest, StoresReplacesAndRemovesSecrets) {
    ASSERT_TRUE(secrets::store("llm.apiKey", "sk-first"));
    ASSERT_TRUE(secrets::store("wpSites.wp_1_abc.appPassword", "pass word ünïcødé"));
    ASSERT_TRUE(secrets::store("llm.apiKey", "sk-second"));

    auto all = secrets::load_all();
    ASSERT_TRUE(all) << all.error();
    // Comparing the whole map also shows that the second llm.apiKey replaced the first instead of
    // adding an entry, and that the space and the non-ASCII letters came back unchanged.
    EXPECT_EQ(*all, (std::map<std::string, std::string>{{"llm.apiKey", "sk-second"},
                                                        {"wpSites.wp_1_abc.appPassword", "pass word ünïcødé"}}));

    ASSERT_TRUE(secrets::store("llm.apiKey", ""));
    ASSERT_TRUE(secrets::store("never.stored", ""));  // removing what is not there is no failure
    all = secrets::load_all();
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(*all, (std::map<std::string, std::string>{{"wpSites.wp_1_abc.appPassword", "pass word ünïcødé"}}));
}

TEST_F(SecretStoreTest, LeavesOtherProgramsItemsAlone) {
    // The same key name under another app attribute: load_all must leave it out, and its value
    // must still be there at the end.
    ASSERT_EQ(std::system("printf other | secret-tool store --label=other app someone-else key llm.apiKey"), 0);
    ASSERT_TRUE(secrets::store("psi.apiKey", "psi-1"));
    auto all = secrets::load_all();
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->count("llm.apiKey"), 0u);
    EXPECT_EQ(all->at("psi.apiKey"), "psi-1");
    EXPECT_EQ(run_reading("secret-tool lookup app someone-else key llm.apiKey"), "other");
}

// In a process of its own: the session bus connection is made once per process.
TEST(SecretStoreWithoutService, AnswersAClearError) {
    // The threadsafe style runs the test binary anew for the child, so the child does not inherit
    // a session connection that earlier tests opened.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child ends with 0 only if both calls fail with the known prefix and the store error does
    // not repeat the secret. It prints the load error because the last argument is matched against
    // the child's standard error.
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-test-bus", 1);
            unsetenv("DISPLAY");
            auto loaded = secrets::load_all();
            auto stored = secrets::store("llm.apiKey", "sk-1");
            bool clear = !loaded && loaded.error().starts_with(kUnavailable) && !stored &&
                         stored.error().starts_with(kUnavailable) && stored.error().find("sk-1") == std::string::npos;
            std::fprintf(stderr, "%s\n", loaded ? "loaded" : loaded.error().c_str());
            std::_Exit(clear ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "not available: ");
}

}  // namespace
}  // namespace tessaloom::platform
