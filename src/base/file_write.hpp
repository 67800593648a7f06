#pragma once
// Writing a whole file so that readers see either the old content or the new, never a part.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace tessaloom {

/// Replaces the file at `path` with `bytes` in one step: the bytes go to a new file in the same
/// folder, reach the disk, and that file is renamed over `path`. An existing file keeps its
/// permission bits; a new one gets `new_file_mode` less the process's umask. A symbolic link at
/// `path` is replaced, never followed: in a folder others can write to, a link planted there must
/// not choose which file gets the bytes. Missing folders are not created. The failure is the
/// system's description of the fault ("No such file or directory"); the file at `path` is then as
/// it was and nothing is left over.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   unsigned new_file_mode = 0666);

}  // namespace tessaloom
