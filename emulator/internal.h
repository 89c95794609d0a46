// Shared plumbing of the emulator's parts: the state lock, the handle table
// and the hook by which the card model claims device paths in CreateFileW.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "emulator/emulator.h"
#include "platform/kernel.h"

namespace emulator::internal {

std::recursive_mutex& StateMutex();
using Guard = std::lock_guard<std::recursive_mutex>;

void SetLastError(uint32_t error);

// Completes the record of a failed call and leaves its error for GetLastError:
// the one way every emulated call fails. The record is moved into the log,
// not copied (a scan makes these calls for every device): the caller returns
// right after.
inline bool FailCall(Call& call, uint32_t error) {
    call.ok = false;
    call.error = error;
    Record(std::move(call));
    SetLastError(error);
    return false;
}

// An object behind a handle. Close() runs when CloseHandle (or the matching
// free call) releases it.
struct Object {
    virtual ~Object() = default;
    virtual const char* Kind() const = 0;
    virtual void Close() {}
};

platform::Handle AddHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> FindHandle(platform::Handle handle);
template <typename T>
std::shared_ptr<T> FindHandleAs(platform::Handle handle) {
    return std::dynamic_pointer_cast<T>(FindHandle(handle));
}
bool RemoveHandle(platform::Handle handle);  // runs Close(); false when unknown

// The card model's answer to CreateFileW on a path. `claimed` false lets the
// path fall through to the regular files.
struct DeviceOpenResult {
    bool claimed = false;
    std::shared_ptr<Object> object;  // null when the open fails
    uint32_t error = 0;
};
using DeviceOpener = std::function<DeviceOpenResult(const std::u16string& path, uint32_t access, uint32_t share,
                                                    uint32_t creation, uint32_t flags)>;
void SetDeviceOpener(DeviceOpener opener);

// WriteFile of a handle that is no standard stream: a file opened for writing.
bool WriteRegularFile(platform::Handle file, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten,
                      platform::Overlapped* overlapped);

}  // namespace emulator::internal
