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

// Why a file could not be read, for a front end that says so.
enum class ImageFileError : uint8_t {
    None = 0,
    NotFound,        // no such file (or folder on the way to it)
    AccessDenied,    // the user may not read it
    Folder,          // a folder, not a file
    NotRegularFile,  // a pipe, a device or anything else that is not a file on a disk
    TooLarge,        // over MaxImageFileSize
    OutOfMemory,
    Unreadable,  // opened, but its size or its bytes could not be read
};

// False, holding nothing, with `why` (when given) saying what stood in the
// way: the file cannot be opened, is no regular file (a pipe is never read,
// so no writer is waited for), is over MaxImageFileSize (or reports no
// size), no memory is left, or it cannot be read. Whether the bytes make an
// image is the update's check, not this.
bool ReadImageFile(const char16_t* path, ImageFile* file, ImageFileError* why = nullptr);

// Returns the buffer and forgets it; harmless on an empty ImageFile.
void ReleaseImageFile(ImageFile& file);
