#include "app/window_state.h"

#include "app/control_table_rows.h"

// Constant-initialised: the exe runs no constructor for any of these.
ControlRows controlRows = control_table_rows::Initial;
ControlRows& ControlTable = controlRows;

platform::Handle mainWindow = nullptr;
std::atomic<uint8_t> updateBusy{0};
std::atomic<uint8_t> overrideAllowed{0};
std::atomic<uint32_t> reselectSerial{0};
char16_t reselectPath[DevicePathCapacity] = {};
platform::Lock cardListLock = {nullptr};
std::atomic<uint8_t> shuttingDown{0};

void RememberCardToReselect(const CardEntry& card) {
    for (uint32_t i = 0; i < DevicePathCapacity; ++i) reselectPath[i] = card.device.path[i];
    reselectPath[DevicePathCapacity - 1] = 0;
    reselectSerial.store(card.info.serialNumber);
}
