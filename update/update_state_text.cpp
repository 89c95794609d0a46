#include "update/update_state_text.h"

// A switch with no default, not a table: a new state without its words does
// not compile (-Wswitch) quietly into the wrong line.
const char16_t* UpdateStateText(uint32_t state) {
    switch (static_cast<UpdateState>(state)) {
        case CheckImage:
            return u"";
        case SwitchToBootloader:
            return u"Switching Card to Bootloader";
        case StartUpdate:
            return u"Start Firmware Update";
        case WriteBlocks:
            return u"Loading Firmware";
        case SwitchToApplication:
            return u"Switching Card to Application";
        case UpdateSucceeded:
            return u"Firmware Update Successful";
        case ImageRejected:
            return u"Error Invalid Firmware for Card";
        case WaitTimedOut:
            return u"Timeout while Waiting for Card";
        case UpdateFailed:
            return u"Update Failed";
    }
    return u"";
}
