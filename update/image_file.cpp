/*
 * Loads a file into a heap buffer, checking its kind and size before allocating or reading.
 * ReadImageFile turns each failure into an ImageFileError through Refuse, and every way out closes
 * the handle once it is open. The caller's ImageFile is set only on success; the buffer is then
 * the caller's until ReleaseImageFile.
 */
#include "update/image_file.h"

#include "platform/kernel.h"

namespace {

bool Refuse(ImageFileError* why, ImageFileError error) {
    if (why != nullptr) *why = error;
    return false;
}

// Why the file would not open. A folder is refused as access denied, as
// Windows refuses to open one as a file; its attributes tell it apart.
ImageFileError OpenError(const char16_t* path, uint32_t error) {
    switch (error) {
        case platform::ERROR_FILE_NOT_FOUND:
        case platform::ERROR_PATH_NOT_FOUND:
            return ImageFileError::NotFound;
        // The error code alone cannot name a folder, so the attributes are asked for. If that
        // query fails too, the answer stays AccessDenied.
        case platform::ERROR_ACCESS_DENIED: {
            uint32_t attributes = platform::GetFileAttributesW(path);
            bool folder = attributes != platform::INVALID_FILE_ATTRIBUTES &&
                          (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
            return folder ? ImageFileError::Folder : ImageFileError::AccessDenied;
        }
        case platform::ERROR_NOT_ENOUGH_MEMORY:
            return ImageFileError::OutOfMemory;
        default:
            return ImageFileError::Unreadable;
    }
}

}  // namespace

bool ReadImageFile(const char16_t* path, ImageFile* file, ImageFileError* why) {
    if (why != nullptr) *why = ImageFileError::None;
    platform::Handle handle =
        platform::CreateFileW(path, platform::GENERIC_READ, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                              nullptr, platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!platform::IsValidHandle(handle)) return Refuse(why, OpenError(path, platform::GetLastError()));
    // Only a file on a disk has a size that ends: a pipe would be read until
    // its writer stops, and a device for ever.
    if (platform::GetFileType(handle) != platform::FILE_TYPE_DISK) {
        platform::CloseHandle(handle);
        return Refuse(why, ImageFileError::NotRegularFile);
    }
    int64_t size = 0;
    if (!platform::GetFileSizeEx(handle, &size) || size < 0) {
        platform::CloseHandle(handle);
        return Refuse(why, ImageFileError::Unreadable);
    }
    // A file of exactly 65536 bytes still passes. This bound also makes the narrowing of the
    // 64-bit size below lossless.
    if (size > MaxImageFileSize) {
        platform::CloseHandle(handle);
        return Refuse(why, ImageFileError::TooLarge);
    }
    void* buffer = platform::HeapAlloc(platform::GetProcessHeap(), 0, static_cast<size_t>(size));
    if (buffer == nullptr) {
        platform::CloseHandle(handle);
        return Refuse(why, ImageFileError::OutOfMemory);
    }
    // A zero offset reads from the first byte. Writers are allowed while the file is open, so it
    // may shrink after its size was taken; the result therefore carries the count read, not the
    // size asked for.
    platform::Overlapped fromStart{};
    uint32_t read = 0;
    if (!platform::ReadFile(handle, buffer, static_cast<uint32_t>(size), &read, &fromStart)) {
        platform::CloseHandle(handle);
        platform::HeapFree(platform::GetProcessHeap(), 0, buffer);
        return Refuse(why, ImageFileError::Unreadable);
    }
    platform::CloseHandle(handle);
    *file = ImageFile{static_cast<const uint8_t*>(buffer), read};
    return true;
}

// Clearing the pointer and size makes a second call do nothing instead of freeing the buffer
// twice.
void ReleaseImageFile(ImageFile& file) {
    if (file.data != nullptr) platform::HeapFree(platform::GetProcessHeap(), 0, const_cast<uint8_t*>(file.data));
    file = ImageFile{nullptr, 0};
}
