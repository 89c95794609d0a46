// Reading a firmware file whole into memory, for an update from a file
// rather than from a built-in image.
#pragma once

#include <cstdint>

// Larger files are refused before anything is read: no image is that big.
constexpr uint32_t MaxImageFileSize = 65536;

// The file's bytes, in a buffer from the process heap that the holder returns
// with ReleaseImageFile.
struct ImageFile {
    const uint8_t* data;
    uint32_t size;
};

// False, holding nothing, when the file cannot be opened, is over
// MaxImageFileSize (or reports no size), no memory is left, or it cannot be
// read. Whether the bytes make an image is the update's check, not this.
bool ReadImageFile(const char16_t* path, ImageFile* file);

// Returns the buffer and forgets it; harmless on an empty ImageFile.
void ReleaseImageFile(ImageFile& file);
