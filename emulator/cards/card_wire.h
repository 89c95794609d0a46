// What a card is on the wire, as the emulated card knows it: its USB ids, the
// codes of the vendor requests it answers and the interface path SetupAPI
// gives it. The card model (card_model.cpp), the emulated devices
// (emulator/usb/devices.cpp), the card server (tests/e2e/card_server) and,
// through the card server, the bridge check take them from here.
//
// Written apart from the product's usb/vendor_request.h on purpose: a wrong
// id or request code in the product then meets a card that does not answer
// to it, and the tests fail, where one shared constant would be wrong on both
// sides at once.
#pragma once

#include <cstdint>
#include <string>

namespace emulator {

constexpr uint16_t ModelVendorId = 0x0483;
constexpr uint16_t ModelProductId = 0xA2A1;

// bRequest of each vendor request the card answers.
enum : uint8_t {
    ModelIdentityRequest = 0x01,
    ModelSwitchModeRequest = 0x05,
    ModelStartUpdateRequest = 0x65,
    ModelWriteBlockRequest = 0x66,
};

// The word the card server's log, its driver and the tests' traces use for
// each request.
struct ModelRequestName {
    uint8_t request;
    const char* kind;
};
constexpr ModelRequestName ModelRequestNames[] = {{ModelIdentityRequest, "identity"},
                                                  {ModelSwitchModeRequest, "switch"},
                                                  {ModelStartUpdateRequest, "start"},
                                                  {ModelWriteBlockRequest, "block"}};

// "request" for a code the card does not know.
inline const char* ModelRequestKind(uint8_t request) {
    for (const ModelRequestName& name : ModelRequestNames) {
        if (name.request == request) return name.kind;
    }
    return "request";
}

// "usb#vid_<vvvv>&pid_<pppp>#<instance>#{a5dcbf10-6530-11d2-901f-00c04fb951ed}":
// the ids in lower-case hex, as SetupAPI writes them, and the USB device
// interface class.
inline std::string InterfaceNameBefore(uint16_t vendorId, uint16_t productId) {
    // The digits written into place: one string, where joining pieces made five.
    std::string name = "usb#vid_0000&pid_0000#";
    auto hex4 = [&name](size_t at, uint16_t value) {
        for (int i = 0; i < 4; ++i) name[at + i] = "0123456789abcdef"[(value >> (12 - 4 * i)) & 0xF];
    };
    hex4(8, vendorId);
    hex4(17, productId);
    return name;
}
constexpr const char* InterfaceNameAfter = "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

inline std::string InterfaceName(uint16_t vendorId, uint16_t productId, const std::string& instance) {
    return InterfaceNameBefore(vendorId, productId) + instance + InterfaceNameAfter;
}

}  // namespace emulator
