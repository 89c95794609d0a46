// Asking the user for a firmware file and reading it into memory.
#pragma once

#include <cstdint>

enum class LoadResult : uint8_t { Loaded, Cancelled, Failed };

constexpr uint32_t MaxImageFileSize = 65536;

// Shows the file dialog in the remembered folder, remembers the chosen
// file's folder, and reads the file into pendingImage. A file that cannot be
// read shows "Error Invalid Firmware for Card" and leaves pendingImage alone.
LoadResult LoadImageFile();
