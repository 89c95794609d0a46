// The card's behaviour: its answers, its restart and the firmware it
// receives. No handles, no log, no clock of its own.
#include <algorithm>

#include "emulator/cards/card_wire.h"
#include "emulator/cards/cards.h"
#include "platform/kernel.h"

namespace emulator {

namespace {

constexpr uint8_t ApplicationMode = 1;
constexpr uint8_t BootloaderMode = 2;
constexpr uint8_t VendorToDevice = 0x40;  // bmRequestType without its direction bit
constexpr uint8_t DirectionIn = 0x80;
constexpr uint32_t StartLength = 16;
constexpr uint32_t BlockOverhead = 20;

// Low byte first: 0x0104 at 2 is stored as 04 01. The caller sizes the vector beforehand, for
// nothing here grows it.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// acted is false because the card did nothing; where a fault lets the request through all the
// same, the caller sets it afterwards.
CardModel::Outcome Failure(uint32_t error) {
    CardModel::Outcome outcome;
    outcome.ok = false;
    outcome.error = error;
    outcome.acted = false;
    return outcome;
}

}  // namespace

// Lets skip calls pass, fails the next times calls and passes the rest: with skip 1 and times 2,
// the second and third calls trip. Always is not counted down. Each call can use up a count, so a
// request must ask once only.
bool Fault::Trips() {
    if (skip > 0) {
        --skip;
        return false;
    }
    if (times == 0) return false;
    if (times != Always) --times;
    return true;
}

std::vector<uint8_t> IdentityAnswer(const CardIdentity& identity) {
    // Room for either layout; the resize at the end makes it answerLength bytes. uniqueText has to
    // fit the 24 bytes from 12 on.
    std::vector<uint8_t> answer(36, 0);
    answer[0] = identity.mode;
    answer[1] = identity.cardType;
    Put16(answer, 2, identity.deviceWord);
    Put16(answer, 4, identity.firmwareVersion);
    answer[6] = identity.deviceByte;
    Put32(answer, 8, identity.deviceLong);
    // The length alone chooses the form: 35 or more has text where the shorter one has serial
    // number, id and extension.
    if (identity.answerLength >= 35) {
        answer[7] = identity.longFormByte7;
        std::copy(identity.uniqueText.begin(), identity.uniqueText.end(), answer.begin() + 12);
    } else {
        answer[7] = identity.hardwareRevision;
        Put32(answer, 12, identity.serialNumber);
        std::copy(identity.uniqueId.begin(), identity.uniqueId.end(), answer.begin() + 16);
        Put16(answer, 28, identity.extensionWord);
        std::copy(identity.extensionTail.begin(), identity.extensionTail.end(), answer.begin() + 30);
    }
    answer.resize(identity.answerLength, 0);
    return answer;
}

// No timer ends a restart: the first call at or after backAtMs does, so this must be asked before
// identity or its mode is read.
bool CardModel::Present(int64_t nowMs) {
    if (away && !neverReturns && nowMs >= backAtMs) Reconnect();
    return !away;
}

void CardModel::Reconnect() {
    if (!away) return;
    away = false;
    // Another identity takes this one's place, so an image sent before the restart must not change
    // the newcomer's version.
    if (returnsAs) {
        identity = *returnsAs;
        returnsAs.reset();
        imagePending = false;
    }
    identity.mode = comingBackIn;
    // Only a return to application mode puts the new version in force; after a return to the
    // bootloader the image stays pending for a later restart.
    if (comingBackIn == ApplicationMode && imagePending) {
        if (!keepsOldFirmware) identity.firmwareVersion = pendingVersion;
        imagePending = false;
    }
}

void CardModel::Disconnect() {
    // A handle is checked against the generation it was opened in, so one from before the restart
    // stays dead once the card is back.
    ++generation;
    receiving = false;
}

bool CardModel::Reachable(int64_t nowMs, uint32_t openedGeneration) {
    return Present(nowMs) && openedGeneration == generation;
}

CardModel::Outcome CardModel::Open(int64_t nowMs) {
    if (playback) return PlayOpen(nowMs);
    if (!Present(nowMs)) return Failure(platform::ERROR_FILE_NOT_FOUND);
    // Asked after Present, so polls while the card is away do not use up the fault's counts.
    if (openFault && openFault->Trips()) return Failure(openFault->error);
    return Outcome{};
}

// WinUSB's own calls on a handle: the card only has to be there.
CardModel::Outcome CardModel::HostCall(int64_t nowMs, uint32_t openedGeneration, std::optional<Fault>& fault) {
    if (!Reachable(nowMs, openedGeneration)) return Failure(platform::ERROR_DEVICE_NOT_CONNECTED);
    if (fault && fault->Trips()) {
        Outcome outcome = Failure(fault->error);
        outcome.acted = fault->actAnyway;
        return outcome;
    }
    return Outcome{};
}

CardModel::Outcome CardModel::Initialise(int64_t nowMs, uint32_t openedGeneration) {
    if (playback) return PlayClaim();
    return HostCall(nowMs, openedGeneration, initialiseFault);
}

CardModel::Outcome CardModel::SetPipePolicy(int64_t nowMs, uint32_t openedGeneration) {
    if (playback) return Outcome{};  // the host's own setting: no trace records it
    return HostCall(nowMs, openedGeneration, pipePolicyFault);
}

CardModel::Outcome CardModel::Transfer(int64_t nowMs, uint32_t openedGeneration, const platform::SetupPacket& setup,
                                       const uint8_t* data, uint32_t length) {
    if (playback) return PlayTransfer(nowMs, setup, data, length);
    if (!Reachable(nowMs, openedGeneration)) return Failure(platform::ERROR_DEVICE_NOT_CONNECTED);
    auto fault = requestFaults.find(setup.request);
    if (fault != requestFaults.end() && fault->second.Trips()) {
        Outcome outcome = Failure(fault->second.error);
        if (fault->second.actAnyway) {
            // The host sees the fault's error though the card obeys. A separate outcome keeps
            // CarryOut from overwriting that error; a stall in it leaves acted false.
            Outcome carried;
            CarryOut(nowMs, setup, data, length, carried);
            outcome.acted = carried.acted;
            outcome.dataIn = std::move(carried.dataIn);
        }
        return outcome;
    }
    Outcome outcome;
    CarryOut(nowMs, setup, data, length, outcome);
    return outcome;
}

void CardModel::CarryOut(int64_t nowMs, const platform::SetupPacket& setup, const uint8_t* data, uint32_t length,
                         Outcome& outcome) {
    bool in = (setup.requestType & DirectionIn) != 0;
    auto stall = [&outcome] { outcome = Failure(platform::ERROR_GEN_FAILURE); };
    if ((setup.requestType & ~DirectionIn) != VendorToDevice) return stall();

    switch (setup.request) {
        case ModelIdentityRequest: {
            if (!in) return stall();
            std::vector<uint8_t> answer = IdentityAnswer(identity);
            // A host that offers less room than the answer needs gets only its front.
            answer.resize(std::min<size_t>(answer.size(), length));
            outcome.dataIn = std::move(answer);
            return;
        }
        case ModelSwitchModeRequest: {
            if (in || (setup.value != ApplicationMode && setup.value != BootloaderMode)) return stall();
            switchRequests.push_back(static_cast<uint8_t>(setup.value));
            away = true;
            // With nowMs 1000 and a restart of 2000 the card is back from 3000 on. The request
            // itself still succeeds.
            backAtMs = nowMs + restartMilliseconds;
            comingBackIn = returnMode.value_or(static_cast<uint8_t>(setup.value));
            ++restarts;
            Disconnect();
            return;
        }
        case ModelStartUpdateRequest:
            if (in || identity.mode != BootloaderMode || length != StartLength) return stall();
            startPayload.assign(data, data + length);
            blocks.clear();
            // Pending from the start request on; Reconnect applies the version without looking at
            // the blocks.
            imagePending = true;
            // Bytes 2 and 3 exist because the length was checked above; 04 01 gives 0x0104.
            pendingVersion = static_cast<uint16_t>(data[2] | data[3] << 8);
            receiving = true;
            return;
        case ModelWriteBlockRequest:
            if (in || identity.mode != BootloaderMode || !receiving || length < BlockOverhead) return stall();
            blocks.emplace_back(data, data + length);
            return;
        default:
            return stall();
    }
}

}  // namespace emulator
