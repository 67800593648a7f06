/*
 * Checks the shape of random tokens, that a thousand of them differ, and that a forked child
 * doesn't get its parent's token.
 */
#include "base/random_token.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

using tessaloom::random_hex_token;

TEST(RandomToken, HexOfTheRequestedLengthAndNeverRepeated) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        auto token = random_hex_token();
        ASSERT_EQ(token.size(), 32u);  // 128 bits
        ASSERT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        EXPECT_TRUE(seen.insert(token).second) << token;
    }
    // The argument counts random bytes, and each takes two hex digits: 32 bytes give 64
    // characters.
    EXPECT_EQ(random_hex_token(32).size(), 64u);
}

// A generator kept in the process would hand a forked child the parent's next token; the
// kernel's source does not.
TEST(RandomToken, ComesFromTheKernelNotFromStateAForkCopies) {
    (void)random_hex_token();
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it never goes on to run the remaining tests or the
    // parent's exit handlers.
    if (child == 0) {
        auto token = random_hex_token();
        (void)!::write(pipe_fds[1], token.data(), token.size());
        ::_exit(0);
    }
    auto mine = random_hex_token();
    std::string theirs(32, '\0');
    ::close(pipe_fds[1]);
    ASSERT_EQ(::read(pipe_fds[0], theirs.data(), theirs.size()), 32);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_NE(mine, theirs);
}
