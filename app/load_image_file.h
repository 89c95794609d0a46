// Asking the user for a firmware file and reading it into memory.
#pragma once

#include <cstdint>

#include "update/image_file.h"

enum class LoadResult : uint8_t { Loaded, Cancelled, Failed };

// Shows the file dialog in the remembered folder, remembers the chosen
// file's folder, and reads the file into pendingImage. A file that cannot be
// read shows "Error Invalid Firmware for Card" and leaves pendingImage alone.
LoadResult LoadImageFile();
