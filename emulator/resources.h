// The emulated resources of the program's own module: whatever set of
// resources a test installs, with faults, and the built-in firmware images
// exactly as the Windows build binds them into the exe.
#pragma once

#include <cstdint>
#include <vector>

namespace emulator {

constexpr uint16_t FirmwareResourceType = 10000;

struct ResourceFaults {
    bool failLoad = false;  // LoadResource gives none
    bool failLock = false;  // LockResource gives none
    bool zeroSize = false;  // SizeofResource gives 0
};

// Installs (or replaces) the resource of that integer type and id. Bytes a
// resource ever had stay where they were until Reset, as a module's do.
void AddResource(uint16_t id, std::vector<uint8_t> bytes, ResourceFaults faults = {},
                 uint16_t type = FirmwareResourceType);
void RemoveResource(uint16_t id, uint16_t type = FirmwareResourceType);

// The images the build carries (placeholders or the folder it was pointed
// at), in id order from 1, and their installation as resources 1, 2, 3, ...
// Both live in the generated library mv_builtin_images: link it to use them.
std::vector<std::vector<uint8_t>> BuiltInImages();
void InstallBuiltInImages();

}  // namespace emulator
