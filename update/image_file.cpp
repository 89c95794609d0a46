#include "update/image_file.h"

#include "platform/kernel.h"

bool ReadImageFile(const char16_t* path, ImageFile* file) {
    platform::Handle handle =
        platform::CreateFileW(path, platform::GENERIC_READ, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
                              nullptr, platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!platform::IsValidHandle(handle)) return false;
    int64_t size = 0;
    if (!platform::GetFileSizeEx(handle, &size) || size < 0 || size > MaxImageFileSize) {
        platform::CloseHandle(handle);
        return false;
    }
    void* buffer = platform::HeapAlloc(platform::GetProcessHeap(), 0, static_cast<size_t>(size));
    if (buffer == nullptr) {
        platform::CloseHandle(handle);
        return false;
    }
    platform::Overlapped fromStart{};
    uint32_t read = 0;
    if (!platform::ReadFile(handle, buffer, static_cast<uint32_t>(size), &read, &fromStart)) {
        platform::CloseHandle(handle);
        platform::HeapFree(platform::GetProcessHeap(), 0, buffer);
        return false;
    }
    platform::CloseHandle(handle);
    *file = ImageFile{static_cast<const uint8_t*>(buffer), read};
    return true;
}

void ReleaseImageFile(ImageFile& file) {
    if (file.data != nullptr) platform::HeapFree(platform::GetProcessHeap(), 0, const_cast<uint8_t*>(file.data));
    file = ImageFile{nullptr, 0};
}
