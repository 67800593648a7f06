#pragma once
// The order in which requests reached the program. The dispatcher numbers every call of the
// window as it arrives, on the thread that receives them, before the call runs; work that must act
// on "what was asked before this request" (a cancel and the crawls it stops) compares the numbers,
// whichever task happens to run first.
#include <cstdint>

namespace tessaloom::runtime {

/// A number greater than every one answered before it, in this process.
std::uint64_t next_arrival();

}  // namespace tessaloom::runtime
