// The DevTools pipe against a browser end played by the test over a socket pair: answers found
// by id among events, oversized messages skipped without being kept, only asked-for events queued.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "vitals/devtools_pipe.hpp"

namespace {

using namespace std::chrono_literals;
using tessaloom::json;
using tessaloom::vitals::DevToolsPipe;

// Plays the browser over its half of the socket pair. A message in either direction ends with one
// NUL byte, which JSON text cannot contain unescaped. The struct owns fd and closes it on
// destruction; -1 means there is nothing left to close.
struct BrowserEnd {
    int fd = -1;
    ~BrowserEnd() {
        if (fd >= 0) ::close(fd);
    }
    void write(const std::string& message) {
        std::string bytes = message + std::string(1, '\0');
        // A stream socket may take only part of a large message, so the loop goes on from where
        // the last send stopped. MSG_NOSIGNAL turns a closed peer into an error return instead of
        // a SIGPIPE that would end the test process.
        for (std::size_t at = 0; at < bytes.size();) {
            ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            at += static_cast<std::size_t>(n);
        }
    }
    // One command as the pipe sent it.
    json read_command() {
        // Reading byte by byte stops exactly at the NUL, so no byte of a following command is
        // swallowed. A closed socket ends the loop too, and the parser then gets whatever had
        // arrived.
        std::string bytes;
        char c;
        while (::recv(fd, &c, 1, 0) == 1 && c != '\0') bytes.push_back(c);
        return json::parse(bytes);
    }
};

struct Pipe : ::testing::Test {
    BrowserEnd browser;
    // Declared after browser and so destroyed before it: the pipe goes away while the other end is
    // still open.
    std::unique_ptr<DevToolsPipe> pipe;
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        // The list names the events worth queueing; the other events the tests send are read and
        // dropped.
        pipe = std::make_unique<DevToolsPipe>(pair[0], std::vector<std::string>{"Runtime.bindingCalled"});
        browser.fd = pair[1];
    }
    // Deadlines are points in time, not durations, so in() has to be evaluated at the call it
    // limits.
    static DevToolsPipe::Deadline in(std::chrono::milliseconds d) { return std::chrono::steady_clock::now() + d; }
};

TEST_F(Pipe, FindsTheAnswerAmongEventsAndSkipsWhatIsTooLongToKeep) {
    // call() blocks until its answer arrives, so the browser's part needs its own thread. It works
    // on the fixture by reference and must be joined before the test returns.
    std::thread side([&] {
        json command = browser.read_command();
        EXPECT_EQ(command["method"], "Page.navigate");
        EXPECT_EQ(command["sessionId"], "S1");
        EXPECT_EQ(command["params"]["url"], "http://127.0.0.1/");
        const auto id = command["id"].get<int>();
        // A page's console can say a lot: more than the pipe keeps of one message.
        browser.write(R"({"method":"Runtime.consoleAPICalled","params":{"args":[{"value":")" +
                      std::string(DevToolsPipe::kMaxMessage + 100, 'x') + R"("}]},"sessionId":"S1"})");
        browser.write(R"({"method":"Runtime.executionContextCreated","params":{},"sessionId":"S1"})");
        browser.write(R"({"method":"Runtime.bindingCalled","params":{"name":"r","payload":"{\"lcp\":1}"},"sessionId":"S1"})");
        // An answer to an id nobody waits for, id + 40, must not be taken for the result; if it
        // were, frameId below would be "stale".
        browser.write(R"({"id":)" + std::to_string(id + 40) + R"(,"result":{"frameId":"stale"}})");
        browser.write("not json at all");
        browser.write(R"({"id":)" + std::to_string(id) + R"(,"result":{"frameId":"F","loaderId":"L"},"sessionId":"S1"})");

        json failing = browser.read_command();
        browser.write(R"({"id":)" + failing["id"].dump() + R"(,"error":{"code":-32000,"message":"No target with given id found"}})");
    });
    auto answer = pipe->call("Page.navigate", {{"url", "http://127.0.0.1/"}}, "S1", in(5s));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["frameId"], "F");

    // An answer with an "error" member becomes a failed result that carries only its message, not
    // the code.
    auto refused = pipe->call("Target.attachToTarget", {{"targetId", "gone"}}, "", in(5s));
    side.join();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "No target with given id found");

    // This event came in while the first call was still waiting, so call() had to queue it on the
    // way to its answer.
    auto event = pipe->next_event(in(1s));
    ASSERT_TRUE(event && *event);
    EXPECT_EQ((**event)["params"]["payload"], R"({"lcp":1})");
    // An event wait has three outcomes: an error for a broken pipe, an empty value when time runs
    // out, and an event.
    auto none = pipe->next_event(in(50ms));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << "only the kept event was queued";
    EXPECT_TRUE(pipe->connected());
}

TEST_F(Pipe, ASilentOrVanishedBrowserEndsTheWait) {
    // The command is read but never answered. The socket stays open, so only the deadline can end
    // this call.
    std::thread side([&] { browser.read_command(); });
    auto silent = pipe->call("Browser.getVersion", json::object(), "", in(100ms));
    side.join();
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error(), "no answer to Browser.getVersion in time");

    ::close(browser.fd);
    // Keeps the destructor from closing the same descriptor number a second time, when it may
    // already belong to something else.
    browser.fd = -1;
    // The closed socket has to end the wait with its own error; running into the deadline would
    // give an empty value instead.
    auto gone = pipe->next_event(in(5s));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "the browser closed its pipe");
    EXPECT_FALSE(pipe->connected());
    // The pipe remembers the closure: a later call fails with a text of its own that differs from
    // the one given when the closure was noticed.
    auto after = pipe->call("Browser.close", json::object(), "", in(1s));
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "the browser's pipe is closed");
}

}  // namespace
