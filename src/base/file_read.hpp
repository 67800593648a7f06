#pragma once
// Reading a whole file into memory, with a bound on its size.
#include <cstddef>
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace tessaloom {

/// The bytes of the regular file at `path`. The failure is the system's description of the fault
/// ("No such file or directory", "Is a directory"), or "file is larger than N bytes" when it holds
/// more than `max_bytes`.
Result<std::string> read_file_whole(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace tessaloom
