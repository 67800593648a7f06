#pragma once
// Secrets that guard a flow or a hidden window (capture tokens, the sign-in state, the PKCE
// verifier) come from the kernel's random source: a user-space generator seeded once can be
// guessed from its seed, and its state is copied into every forked child.
#include <cstddef>
#include <string>

namespace tessaloom {

/// `bytes` bytes from getrandom(2), written as lower-case hex (two characters a byte).
std::string random_hex_token(std::size_t bytes = 16);

/// `bytes` bytes from getrandom(2).
void fill_random(void* out, std::size_t bytes);

}  // namespace tessaloom
