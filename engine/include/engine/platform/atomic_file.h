// Replacing a file so that a crash at any moment leaves either the old contents or the
// new, never a mix: write a temporary beside it, fsync, rename over, fsync the directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Empty on success, otherwise what failed ("rename: Permission denied"). Creates the
// parent directory when missing.
std::string write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The whole file, or nullopt when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// CRC-32 (the zlib / PNG polynomial) of the bytes.
unsigned crc32(std::string_view bytes);

}  // namespace engine
