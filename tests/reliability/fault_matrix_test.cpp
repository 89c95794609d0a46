// Every request of an update, from the application and from the bootloader,
// against every kind of fault a card or Windows can show at it. Each case
// runs the whole update through the Update command and its worker, once with
// the built-in image and once with the same image read from a file, and must
// end in its defined final state with that state's status text, every handle
// released (WinUSB before the file), the file's buffer returned, and success
// shown only when the card accepted every block and came back the same card,
// in its application, running the image's version. Some cases put another
// card at the path instead of a fault: swapped in before the worker opens it,
// between the bootloader's answer and the reopen, or answering there when the
// card restarts.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "emulator/cards/card_wire.h"
#include "emulator/emulator.h"
#include "emulator/windows/registry_dialogs.h"
#include "firmware/catalogue.h"
#include "firmware/image.h"
#include "platform/controls.h"
#include "tests/update/window_fixture.h"
#include "update/failure_text.h"
#include "update/run_update.h"
#include "update/update_state_text.h"

namespace {

using namespace update_test;

// Where in the update the fault strikes: a call, and which of its kind it is.
enum Point {
    WorkerOpen,
    InitialiseToSwitch,  // the first initialisation: before the card is asked who it is
    WorkerIdentity,
    SwitchToBootloaderRequest,
    BootloaderPollOpen,
    BootloaderPollInitialise,
    BootloaderPoll,
    Reopen,
    InitialiseToStart,
    ReopenIdentity,  // the reopened connection asked who is there, before the start
    PipePolicy,
    StartRequest,
    FirstBlock,
    MiddleBlock,
    LastBlock,
    SwitchToApplicationRequest,
    ApplicationPollOpen,
    ApplicationPollInitialise,
    ApplicationPoll,
};

enum Kind {
    Win32Error,        // the call fails once with an error number
    EveryTime,         // ... and every time after
    ErrorZero,         // the call fails once while reporting error number 0
    Vanishes,          // the card is unplugged right after the call
    NeverComesBack,    // the switch is accepted, the card stays away
    ComesBackWrong,    // the card returns in the mode it left
    WrongLength,       // the identity answers of the wait have a length of no form
    KeepsOldFirmware,  // takes every block, comes back running what it had
    OtherSerial,       // another card is at the path: the same type, another serial number
    OtherType,         // ... another card type
    OtherForm,         // ... a card that answers in the 36-byte form
};

// Why an update that did not succeed ended, as the engine tells it: where,
// for which request, with the port's error. Which block, of how many, follows
// from the point.
struct Why {
    UpdateState stage = UpdateState::CheckImage;
    FailureCause cause = FailureCause::None;  // None: it succeeded
    FailedRequest request = FailedRequest::None;
    ErrorCode error = ErrorCode::Ok;
};

using Told = Why;  // a success is told no reason

struct Case {
    CardMode startsIn;
    Point point;
    Kind kind;
    UpdateState final;
    Why why;
};

constexpr CardMode App = CardMode::Application;
constexpr CardMode Boot = CardMode::Bootloader;
constexpr UpdateState Success = UpdateState::UpdateSucceeded;
constexpr UpdateState Rejected = UpdateState::ImageRejected;
constexpr UpdateState Timeout = UpdateState::WaitTimedOut;
constexpr UpdateState Failed = UpdateState::UpdateFailed;
constexpr UpdateState Check = UpdateState::CheckImage;
constexpr UpdateState ToBoot = UpdateState::SwitchToBootloader;
constexpr UpdateState Start = UpdateState::StartUpdate;
constexpr UpdateState Write = UpdateState::WriteBlocks;
constexpr UpdateState ToApp = UpdateState::SwitchToApplication;
using C = FailureCause;
using R = FailedRequest;
using E = ErrorCode;

const Case Cases[] = {
    // From the application.
    // No card open: its record is empty
    {App, WorkerOpen, Win32Error, Rejected, {Check, C::RequestFailed, R::Open, E::AccessDenied}},
    // "opened" without a handle: initialising fails
    {App, WorkerOpen, ErrorZero, Failed, {ToBoot, C::RequestFailed, R::ClaimInterface, E::InvalidHandle}},
    {App, WorkerOpen, Vanishes, Failed, {Check, C::RequestFailed, R::ClaimInterface, E::NoDevice}},
    {App, InitialiseToSwitch, Win32Error, Failed, {Check, C::RequestFailed, R::ClaimInterface, E::Failed}},
    // No WinUSB handle to send the switch on
    {App, InitialiseToSwitch, ErrorZero, Failed, {Check, C::RequestFailed, R::AskIdentity, E::NotOpen}},
    {App, InitialiseToSwitch, Vanishes, Failed, {Check, C::RequestFailed, R::AskIdentity, E::NoDevice}},
    {App, WorkerIdentity, Win32Error, Failed, {Check, C::RequestFailed, R::AskIdentity, E::Stalled}},
    // No answer at all
    {App, WorkerIdentity, ErrorZero, Failed, {Check, C::RequestFailed, R::AskIdentity, E::BadResponse}},
    {App, WorkerIdentity, Vanishes, Failed, {ToBoot, C::RequestFailed, R::SwitchToBootloader, E::NoDevice}},
    // Swapped at the path before the worker opened it: asked, and left alone.
    {App, WorkerOpen, OtherSerial, Failed, {Check, C::AnotherCard, R::None}},
    {App, WorkerOpen, OtherType, Rejected, {Check, C::AnotherCard, R::None}},
    {App, WorkerOpen, OtherForm, Failed, {Check, C::AnotherCard, R::None}},
    {App, SwitchToBootloaderRequest, Win32Error, Failed, {ToBoot, C::RequestFailed, R::SwitchToBootloader, E::Stalled}},
    // Counted as sent; the card never restarted
    {App, SwitchToBootloaderRequest, ErrorZero, Timeout, {ToBoot, C::WrongMode, R::None}},
    {App, SwitchToBootloaderRequest, Vanishes, Timeout, {ToBoot, C::NothingAtPort, R::AskIdentity, E::NotFound}},
    {App, SwitchToBootloaderRequest, NeverComesBack, Timeout, {ToBoot, C::NothingAtPort, R::AskIdentity, E::NotFound}},
    {App, SwitchToBootloaderRequest, ComesBackWrong, Timeout, {ToBoot, C::WrongMode, R::None}},
    // Never sent anything; polled until the limit
    {App, SwitchToBootloaderRequest, OtherSerial, Timeout, {ToBoot, C::OtherCardAtPort, R::None}},
    {App, SwitchToBootloaderRequest, OtherType, Timeout, {ToBoot, C::OtherCardAtPort, R::None}},
    {App, SwitchToBootloaderRequest, OtherForm, Timeout, {ToBoot, C::OtherCardAtPort, R::None}},
    {App, BootloaderPollOpen, Win32Error, Success, Told{}},  // a failed poll is only another poll
    {App, BootloaderPollOpen, ErrorZero, Success, Told{}},
    {App, BootloaderPollOpen, Vanishes, Timeout, {ToBoot, C::NothingAtPort, R::AskIdentity, E::NotFound}},
    {App, BootloaderPollInitialise, Win32Error, Success, Told{}},
    {App, BootloaderPollInitialise, ErrorZero, Success, Told{}},
    {App, BootloaderPollInitialise, Vanishes, Timeout, {ToBoot, C::NothingAtPort, R::AskIdentity, E::NotFound}},
    {App, BootloaderPoll, Win32Error, Success, Told{}},
    {App, BootloaderPoll, EveryTime, Timeout, {ToBoot, C::NothingAtPort, R::AskIdentity, E::Stalled}},
    {App, BootloaderPoll, ErrorZero, Success, Told{}},
    {App, BootloaderPoll, Vanishes, Timeout, {ToBoot, C::NothingAtPort, R::AskIdentity, E::NotFound}},
    {App, BootloaderPoll, WrongLength, Timeout, {ToBoot, C::NothingAtPort, R::AskIdentity, E::BadResponse}},
    {App, Reopen, Win32Error, Success, Told{}},
    {App, Reopen, EveryTime, Timeout, {ToBoot, C::CouldNotReopen, R::AskIdentity, E::AccessDenied}},
    {App, Reopen, ErrorZero, Failed, {ToBoot, C::CouldNotReopen, R::ClaimInterface, E::InvalidHandle}},
    {App, Reopen, Vanishes, Failed, {ToBoot, C::CouldNotReopen, R::ClaimInterface, E::NoDevice}},
    // Swapped right after the bootloader poll's answer, in its bootloader too:
    // The reopen asks, and it hears nothing more.
    {App, BootloaderPoll, OtherSerial, Timeout, {ToBoot, C::OtherCardAtPort, R::None}},
    {App, BootloaderPoll, OtherType, Timeout, {ToBoot, C::OtherCardAtPort, R::None}},
    {App, BootloaderPoll, OtherForm, Timeout, {ToBoot, C::OtherCardAtPort, R::None}},
    {App, InitialiseToStart, Win32Error, Failed, {ToBoot, C::CouldNotReopen, R::ClaimInterface, E::Failed}},
    {App, InitialiseToStart, ErrorZero, Failed, {ToBoot, C::CouldNotReopen, R::ClaimInterface, E::NotOpen}},
    // Gone before it could say who it is: nothing more is sent, and the wait
    // Goes on in case it comes back.
    {App, InitialiseToStart, Vanishes, Timeout, {ToBoot, C::NothingAtPort, R::AskIdentity, E::NotFound}},
    {App, ReopenIdentity, Win32Error, Success, Told{}},  // no answer is only another poll
    {App, ReopenIdentity, ErrorZero, Success, Told{}},
    // It answered, then the start found it gone
    {App, ReopenIdentity, Vanishes, Failed, {Start, C::RequestFailed, R::StartUpdate, E::NoDevice}},
    {App, PipePolicy, Win32Error, Success, Told{}},  // its result is ignored
    {App, PipePolicy, ErrorZero, Success, Told{}},
    {App, PipePolicy, Vanishes, Failed, {Start, C::RequestFailed, R::StartUpdate, E::NoDevice}},
    {App, StartRequest, Win32Error, Failed, {Start, C::RequestFailed, R::StartUpdate, E::Stalled}},
    // A refused start is never followed by blocks
    {App, StartRequest, ErrorZero, Failed, {Start, C::RequestFailed, R::StartUpdate, E::UnreportedFailure}},
    {App, StartRequest, Vanishes, Failed, {Write, C::RequestFailed, R::WriteBlock, E::NoDevice}},
    {App, FirstBlock, Win32Error, Failed, {Write, C::RequestFailed, R::WriteBlock, E::Stalled}},
    // A block the card did not take is never counted as sent
    {App, FirstBlock, ErrorZero, Failed, {Write, C::RequestFailed, R::WriteBlock, E::UnreportedFailure}},
    {App, FirstBlock, Vanishes, Failed, {Write, C::RequestFailed, R::WriteBlock, E::NoDevice}},
    {App, MiddleBlock, Win32Error, Failed, {Write, C::RequestFailed, R::WriteBlock, E::Stalled}},
    {App, MiddleBlock, ErrorZero, Failed, {Write, C::RequestFailed, R::WriteBlock, E::UnreportedFailure}},
    {App, MiddleBlock, Vanishes, Failed, {Write, C::RequestFailed, R::WriteBlock, E::NoDevice}},
    {App, LastBlock, Win32Error, Failed, {Write, C::RequestFailed, R::WriteBlock, E::Stalled}},
    {App, LastBlock, ErrorZero, Failed, {Write, C::RequestFailed, R::WriteBlock, E::UnreportedFailure}},
    {App, LastBlock, Vanishes, Failed, {ToApp, C::RequestFailed, R::SwitchToApplication, E::NoDevice}},
    {App,
     SwitchToApplicationRequest,
     Win32Error,
     Failed,
     {ToApp, C::RequestFailed, R::SwitchToApplication, E::Stalled}},
    {App, SwitchToApplicationRequest, ErrorZero, Timeout, {ToApp, C::WrongMode, R::None}},
    {App, SwitchToApplicationRequest, Vanishes, Timeout, {ToApp, C::NothingAtPort, R::AskIdentity, E::NotFound}},
    {App, SwitchToApplicationRequest, NeverComesBack, Timeout, {ToApp, C::NothingAtPort, R::AskIdentity, E::NotFound}},
    {App, SwitchToApplicationRequest, ComesBackWrong, Timeout, {ToApp, C::WrongMode, R::None}},
    {App, SwitchToApplicationRequest, OtherSerial, Timeout, {ToApp, C::OtherCardAtPort, R::None}},
    {App, SwitchToApplicationRequest, OtherType, Timeout, {ToApp, C::OtherCardAtPort, R::None}},
    {App, SwitchToApplicationRequest, OtherForm, Timeout, {ToApp, C::OtherCardAtPort, R::None}},
    {App, ApplicationPoll, KeepsOldFirmware, Failed, {ToApp, C::WrongVersion, R::None}},  // at its first answer
    {App, ApplicationPollOpen, Win32Error, Success, Told{}},
    {App, ApplicationPollOpen, ErrorZero, Success, Told{}},
    {App, ApplicationPollOpen, Vanishes, Timeout, {ToApp, C::NothingAtPort, R::AskIdentity, E::NotFound}},
    {App, ApplicationPollInitialise, Win32Error, Success, Told{}},
    {App, ApplicationPollInitialise, ErrorZero, Success, Told{}},
    {App, ApplicationPollInitialise, Vanishes, Timeout, {ToApp, C::NothingAtPort, R::AskIdentity, E::NotFound}},
    {App, ApplicationPoll, Win32Error, Success, Told{}},
    {App, ApplicationPoll, EveryTime, Timeout, {ToApp, C::NothingAtPort, R::AskIdentity, E::Stalled}},
    {App, ApplicationPoll, ErrorZero, Success, Told{}},
    {App, ApplicationPoll, Vanishes, Success, Told{}},  // it reported its application first
    {App, ApplicationPoll, WrongLength, Timeout, {ToApp, C::NothingAtPort, R::AskIdentity, E::BadResponse}},

    // From the bootloader: the update begins with the start request.
    {Boot, WorkerOpen, Win32Error, Rejected, {Check, C::RequestFailed, R::Open, E::AccessDenied}},
    {Boot, WorkerOpen, ErrorZero, Failed, {Start, C::RequestFailed, R::ClaimInterface, E::InvalidHandle}},
    {Boot, WorkerOpen, Vanishes, Failed, {Check, C::RequestFailed, R::ClaimInterface, E::NoDevice}},
    {Boot, WorkerOpen, OtherSerial, Failed, {Check, C::AnotherCard, R::None}},
    {Boot, WorkerOpen, OtherType, Rejected, {Check, C::AnotherCard, R::None}},
    {Boot, WorkerOpen, OtherForm, Failed, {Check, C::AnotherCard, R::None}},
    {Boot, WorkerIdentity, Win32Error, Failed, {Check, C::RequestFailed, R::AskIdentity, E::Stalled}},
    {Boot, WorkerIdentity, ErrorZero, Failed, {Check, C::RequestFailed, R::AskIdentity, E::BadResponse}},
    {Boot, WorkerIdentity, Vanishes, Failed, {Start, C::RequestFailed, R::StartUpdate, E::NoDevice}},
    {Boot, InitialiseToStart, Win32Error, Failed, {Check, C::RequestFailed, R::ClaimInterface, E::Failed}},
    {Boot, InitialiseToStart, ErrorZero, Failed, {Check, C::RequestFailed, R::AskIdentity, E::NotOpen}},
    {Boot, InitialiseToStart, Vanishes, Failed, {Check, C::RequestFailed, R::AskIdentity, E::NoDevice}},
    {Boot, PipePolicy, Win32Error, Success, Told{}},
    {Boot, PipePolicy, ErrorZero, Success, Told{}},
    {Boot, PipePolicy, Vanishes, Failed, {Start, C::RequestFailed, R::StartUpdate, E::NoDevice}},
    {Boot, StartRequest, Win32Error, Failed, {Start, C::RequestFailed, R::StartUpdate, E::Stalled}},
    {Boot, StartRequest, ErrorZero, Failed, {Start, C::RequestFailed, R::StartUpdate, E::UnreportedFailure}},
    {Boot, StartRequest, Vanishes, Failed, {Write, C::RequestFailed, R::WriteBlock, E::NoDevice}},
    {Boot, FirstBlock, Win32Error, Failed, {Write, C::RequestFailed, R::WriteBlock, E::Stalled}},
    {Boot, FirstBlock, ErrorZero, Failed, {Write, C::RequestFailed, R::WriteBlock, E::UnreportedFailure}},
    {Boot, FirstBlock, Vanishes, Failed, {Write, C::RequestFailed, R::WriteBlock, E::NoDevice}},
    {Boot, MiddleBlock, Win32Error, Failed, {Write, C::RequestFailed, R::WriteBlock, E::Stalled}},
    {Boot, MiddleBlock, ErrorZero, Failed, {Write, C::RequestFailed, R::WriteBlock, E::UnreportedFailure}},
    {Boot, MiddleBlock, Vanishes, Failed, {Write, C::RequestFailed, R::WriteBlock, E::NoDevice}},
    {Boot, LastBlock, Win32Error, Failed, {Write, C::RequestFailed, R::WriteBlock, E::Stalled}},
    {Boot, LastBlock, ErrorZero, Failed, {Write, C::RequestFailed, R::WriteBlock, E::UnreportedFailure}},
    {Boot, LastBlock, Vanishes, Failed, {ToApp, C::RequestFailed, R::SwitchToApplication, E::NoDevice}},
    {Boot,
     SwitchToApplicationRequest,
     Win32Error,
     Failed,
     {ToApp, C::RequestFailed, R::SwitchToApplication, E::Stalled}},
    {Boot, SwitchToApplicationRequest, ErrorZero, Timeout, {ToApp, C::WrongMode, R::None}},
    {Boot, SwitchToApplicationRequest, Vanishes, Timeout, {ToApp, C::NothingAtPort, R::AskIdentity, E::NotFound}},
    {Boot, SwitchToApplicationRequest, NeverComesBack, Timeout, {ToApp, C::NothingAtPort, R::AskIdentity, E::NotFound}},
    {Boot, SwitchToApplicationRequest, ComesBackWrong, Timeout, {ToApp, C::WrongMode, R::None}},
    {Boot, SwitchToApplicationRequest, OtherSerial, Timeout, {ToApp, C::OtherCardAtPort, R::None}},
    {Boot, SwitchToApplicationRequest, OtherType, Timeout, {ToApp, C::OtherCardAtPort, R::None}},
    {Boot, SwitchToApplicationRequest, OtherForm, Timeout, {ToApp, C::OtherCardAtPort, R::None}},
    {Boot, ApplicationPoll, KeepsOldFirmware, Failed, {ToApp, C::WrongVersion, R::None}},
    {Boot, ApplicationPollOpen, Win32Error, Success, Told{}},
    {Boot, ApplicationPollOpen, ErrorZero, Success, Told{}},
    {Boot, ApplicationPollOpen, Vanishes, Timeout, {ToApp, C::NothingAtPort, R::AskIdentity, E::NotFound}},
    {Boot, ApplicationPollInitialise, Win32Error, Success, Told{}},
    {Boot, ApplicationPollInitialise, ErrorZero, Success, Told{}},
    {Boot, ApplicationPollInitialise, Vanishes, Timeout, {ToApp, C::NothingAtPort, R::AskIdentity, E::NotFound}},
    {Boot, ApplicationPoll, Win32Error, Success, Told{}},
    {Boot, ApplicationPoll, EveryTime, Timeout, {ToApp, C::NothingAtPort, R::AskIdentity, E::Stalled}},
    {Boot, ApplicationPoll, ErrorZero, Success, Told{}},
    {Boot, ApplicationPoll, Vanishes, Success, Told{}},
    {Boot, ApplicationPoll, WrongLength, Timeout, {ToApp, C::NothingAtPort, R::AskIdentity, E::BadResponse}},
};

const char* const PointNames[] = {
    "the worker's open",
    "the first initialise",
    "the worker's identity request",
    "switch to the bootloader",
    "the poll's open",
    "the poll's initialise",
    "the bootloader poll",
    "the reopen",
    "initialise before the start",
    "the reopened connection's identity request",
    "the pipe policy",
    "the start request",
    "the first block",
    "the middle block",
    "the last block",
    "switch to the application",
    "the application poll's open",
    "the application poll's initialise",
    "the application poll",
};
const char* const KindNames[] = {"a Win32 error",
                                 "a Win32 error every time",
                                 "error number 0",
                                 "the card vanishing",
                                 "never coming back",
                                 "coming back in the wrong mode",
                                 "identity answers of a wrong length",
                                 "keeping its old firmware",
                                 "another card of another serial number",
                                 "another card of another type",
                                 "another card answering in 36 bytes"};

std::u16string TextOf(UpdateState state) { return UpdateStateText(state); }

// A call of the card's: the function, and for a control transfer its request.
struct CallKind {
    const char* function;
    int request;  // bRequest of a control transfer, else -1
};

CallKind KindOfCall(Point point) {
    switch (point) {
        case WorkerOpen:
        case BootloaderPollOpen:
        case Reopen:
        case ApplicationPollOpen:
            return {"CreateFileW", -1};
        case InitialiseToSwitch:
        case BootloaderPollInitialise:
        case InitialiseToStart:
        case ApplicationPollInitialise:
            return {"WinUsb_Initialize", -1};
        case PipePolicy:
            return {"WinUsb_SetPipePolicy", -1};
        case SwitchToBootloaderRequest:
        case SwitchToApplicationRequest:
            return {"WinUsb_ControlTransfer", 0x05};
        case WorkerIdentity:
        case BootloaderPoll:
        case ReopenIdentity:
        case ApplicationPoll:
            return {"WinUsb_ControlTransfer", emulator::ModelIdentityRequest};
        case StartRequest:
            return {"WinUsb_ControlTransfer", emulator::ModelStartUpdateRequest};
        default:
            return {"WinUsb_ControlTransfer", emulator::ModelWriteBlockRequest};
    }
}

// Which call of its kind the point is, counted from the worker's open, when
// every restart is over at once and nothing has failed before it.
uint32_t Ordinal(CardMode startsIn, Point point, uint32_t blocks) {
    bool app = startsIn == CardMode::Application;
    switch (point) {
        case WorkerOpen:
        case InitialiseToSwitch:
        case WorkerIdentity:
        case SwitchToBootloaderRequest:
        case PipePolicy:
        case StartRequest:
        case FirstBlock:
            return 1;
        case BootloaderPollOpen:
        case BootloaderPollInitialise:
        case BootloaderPoll:
            return 2;
        case Reopen:
        case InitialiseToStart:  // from the bootloader, the worker's own is the one
        case ReopenIdentity:
            return app ? 3 : 1;
        case MiddleBlock:
            return (blocks + 1) / 2;
        case LastBlock:
            return blocks;
        case SwitchToApplicationRequest:
            return app ? 2 : 1;
        case ApplicationPoll:  // after the reopen's own question, from the application
            return app ? 4 : 2;
        case ApplicationPollOpen:
        case ApplicationPollInitialise:
            return app ? 4 : 2;
    }
    return 0;
}

bool Matches(const emulator::Call& call, CallKind kind, const std::u16string& cardPath) {
    if (call.function != kind.function) return false;
    if (kind.request >= 0) return call.bytes.size() >= 2 && call.bytes[1] == kind.request;
    return call.function != "CreateFileW" || call.text == cardPath;
}

class FaultMatrix : public WindowFixture {
  protected:
    // Runs `action` once, right after the n-th call of that kind.
    void After(CallKind kind, uint32_t n, std::function<void()> action) {
        auto seen = std::make_shared<uint32_t>(0);
        struck = false;
        emulator::AfterEachCall([=](const emulator::Call& call) {
            if (Matches(call, kind, path) && ++*seen == n) {
                action();
                struck = true;
            }
        });
    }

    // Whether the fault was struck at all: a case that never reaches its
    // point would pass for the wrong reason.
    bool Struck(const Case& c, const std::vector<emulator::Call>& calls) {
        if (c.kind != Win32Error && c.kind != EveryTime && c.kind != ErrorZero) return struck;
        CallKind kind = KindOfCall(c.point);
        for (const emulator::Call& call : calls) {
            if (Matches(call, kind, path) && !call.ok && (call.error == 0) == (c.kind == ErrorZero)) return true;
        }
        return false;
    }

    // The card another kind of case puts at the path in place of `card`.
    static TestCard Other(Kind kind, const TestCard& card) {
        if (kind == OtherSerial) return card.Serial(999);
        if (kind == OtherType) return card.Type(4);
        return card.AnswerLength(36).UniqueText('M');
    }

    void Inject(const Case& c, emulator::DeviceId card, uint32_t blocks, bool fromFile) {
        CallKind kind = KindOfCall(c.point);
        uint32_t n = Ordinal(c.startsIn, c.point, blocks);
        auto change = [card](std::function<void(emulator::CardModel&)> edit) { emulator::ChangeCard(card, edit); };
        struck = false;
        switch (c.kind) {
            case Win32Error:
            case EveryTime:
            case ErrorZero: {
                uint32_t error = c.kind == ErrorZero ? 0 : kind.request < 0 && kind.function[0] == 'C' ? 5 : 31;
                emulator::Fault fault{error, n - 1, c.kind == EveryTime ? emulator::Always : 1};
                change([&](emulator::CardModel& model) {
                    if (kind.request >= 0) {
                        model.requestFaults[static_cast<uint8_t>(kind.request)] = fault;
                    } else if (kind.function[0] == 'C') {
                        model.openFault = fault;
                    } else if (std::string(kind.function) == "WinUsb_Initialize") {
                        model.initialiseFault = fault;
                    } else {
                        model.pipePolicyFault = fault;
                    }
                });
                break;
            }
            case Vanishes:
                After(kind, n, [card] { emulator::Unplug(card); });
                break;
            case NeverComesBack:
                After(kind, n, [change] { change([](emulator::CardModel& model) { model.neverReturns = true; }); });
                break;
            case ComesBackWrong:
                // The mode to come back in is taken when the switch is accepted.
                if (c.point == SwitchToBootloaderRequest) {
                    change([](emulator::CardModel& model) { model.returnMode = ModeByte(CardMode::Application); });
                    struck = true;
                } else {
                    After(KindOfCall(StartRequest), 1, [change] {
                        change([](emulator::CardModel& model) { model.returnMode = ModeByte(CardMode::Bootloader); });
                    });
                }
                break;
            case KeepsOldFirmware:
                change([](emulator::CardModel& model) { model.keepsOldFirmware = true; });
                struck = true;
                break;
            case OtherSerial:
            case OtherType:
            case OtherForm: {
                emulator::CardIdentity other = Other(c.kind, TestCard(emulator::CardState(card).identity));
                if (c.point == WorkerOpen) {
                    // The list still holds the card that left; no rescan
                    // tells the window. With Alt, the swap happens while the
                    // file dialog is open.
                    auto swap = [this, card, other] {
                        emulator::SwapCard(card, other);
                        struck = true;
                    };
                    if (fromFile) {
                        emulator::WhileFileDialogOpen(swap);
                    } else {
                        swap();
                    }
                } else if (c.point == SwitchToBootloaderRequest) {
                    change([other](emulator::CardModel& model) { model.returnsAs = other; });
                    struck = true;
                } else if (c.point == BootloaderPoll) {
                    // Ready for a start, as the pressed card is.
                    TestCard waiting = TestCard(other).InBootloader();
                    After(kind, n, [card, waiting] { emulator::SwapCard(card, waiting); });
                } else {
                    After(KindOfCall(StartRequest), 1, [change, other] {
                        change([other](emulator::CardModel& model) { model.returnsAs = other; });
                    });
                }
                break;
            }
            case WrongLength: {
                Point switchBefore = c.point == BootloaderPoll ? SwitchToBootloaderRequest : SwitchToApplicationRequest;
                After(KindOfCall(switchBefore), Ordinal(c.startsIn, switchBefore, blocks),
                      [change] { change([](emulator::CardModel& model) { model.identity.answerLength = 35; }); });
                break;
            }
        }
    }

    // The calls the update made: from the press to the worker's closing rescan.
    std::vector<emulator::Call> UpdateCalls() {
        std::vector<emulator::Call> calls;
        for (const emulator::Call& call : emulator::CallLog()) {
            if (call.function == "SetupDiGetClassDevsW") break;
            calls.push_back(call);
        }
        return calls;
    }

    std::atomic<bool> struck{false};
    const std::u16string path = emulator::CardPath(u"card");
    const std::u16string filePath = u"C:\\fw\\type1.mvpk";
};

TEST_F(FaultMatrix, EveryFaultAtEveryRequestEndsInItsStateWithNothingLeftBehind) {
    const CatalogueEntry* builtIn = FindNewestImage(1);
    ASSERT_NE(builtIn, nullptr);
    const Bytes image(builtIn->data, builtIn->data + builtIn->size);
    const uint16_t newVersion = static_cast<uint16_t>(image[10] | image[11] << 8);
    uint32_t blocks = 0;
    ImageBlock block;
    for (uint32_t offset = ImageHeaderSize; NextImageBlock(image.data(), builtIn->size, offset, &block, &offset);) {
        ++blocks;
    }
    ASSERT_GE(blocks, 3u) << "the middle block must be neither the first nor the last";

    bool first = true;
    for (bool fromFile : {false, true}) {
        for (const Case& c : Cases) {
            SCOPED_TRACE(
                std::string(c.startsIn == CardMode::Application ? "from the application, " : "from the bootloader, ") +
                KindNames[c.kind] + " at " + PointNames[c.point] + (fromFile ? ", image from a file" : ""));
            if (!first) Restart();
            first = false;

            const emulator::CardIdentity pressed = TestCard().Serial(417).Version(0x0110).Mode(c.startsIn);
            emulator::DeviceId card = emulator::AddCard(path, pressed);
            emulator::ChangeCard(card, [](emulator::CardModel& model) { model.restartMilliseconds = 0; });
            ListCards();
            if (fromFile) {
                emulator::AddFile(filePath, image);
                emulator::AnswerNextFileDialog({true, filePath});
                emulator::HoldKey(platform::VK_MENU, true);
            }
            Inject(c, card, blocks, fromFile);
            Press();

            std::u16string expected = TextOf(c.final);
            EXPECT_EQ(Text(ControlRow::StatusLine), expected);
            ASSERT_FALSE(StatusTexts().empty());
            EXPECT_EQ(StatusTexts().back(), expected);

            emulator::CardModel model = emulator::CardState(card);
            const emulator::CardIdentity& now = model.identity;
            bool sameCard = now.cardType == pressed.cardType && now.serialNumber == pressed.serialNumber &&
                            now.answerLength == pressed.answerLength;
            bool updated = model.blocks.size() == blocks && sameCard && now.mode == ModeByte(CardMode::Application) &&
                           now.firmwareVersion == newVersion;
            bool shownSuccess = Text(ControlRow::StatusLine) == TextOf(UpdateState::UpdateSucceeded);
            EXPECT_TRUE(!shownSuccess || updated) << "success shown for a card that was not updated";

            // Nothing goes to the card after the call that failed the update.
            std::vector<emulator::Call> calls = UpdateCalls();
            EXPECT_TRUE(Struck(c, calls)) << "the fault was never struck";
            // An update may also end on what the card answered (another
            // card, another version): then that answer is the last word.
            const emulator::Call* lastUsb = nullptr;
            bool requestBeyondIdentity = false;
            for (const emulator::Call& call : calls) {
                if (call.function == "WinUsb_Initialize" || call.function == "WinUsb_ControlTransfer") lastUsb = &call;
                if (call.function == "WinUsb_ControlTransfer" && call.bytes.size() >= 2 && call.bytes[1] != 0x01) {
                    requestBeyondIdentity = true;
                }
            }
            if (c.final == UpdateState::UpdateFailed) {
                ASSERT_NE(lastUsb, nullptr);
                bool endedOnAnswer = lastUsb->function == "WinUsb_ControlTransfer" && lastUsb->bytes[1] == 0x01;
                EXPECT_TRUE(!lastUsb->ok || endedOnAnswer) << "a call after the failure: " << lastUsb->function;
            }
            EXPECT_TRUE(c.final != UpdateState::ImageRejected || !requestBeyondIdentity)
                << "the card heard more than a question";
            if (c.point == WorkerOpen && c.kind >= OtherSerial) {
                EXPECT_FALSE(requestBeyondIdentity) << "the card swapped in was sent something";
            }
            if (c.kind >= OtherSerial && (c.point == WorkerOpen || c.point == BootloaderPoll)) {
                // Swapped in: `card` names the newcomer, a card of its own.
                EXPECT_TRUE(model.switchRequests.empty() && model.startPayload.empty() && model.blocks.empty())
                    << "the card swapped in was sent a switch, a start or a block";
            }

            EXPECT_EQ(emulator::HandlesHeld(), 0u);
            EXPECT_EQ(emulator::ReleaseOrderViolations(), 0u);
            EXPECT_EQ(pendingImage.owned, 0);
            EXPECT_TRUE(!fromFile || pendingImage.data == nullptr) << "the file's buffer was kept";
            EXPECT_EQ(updateBusy.load(), 0);
            EXPECT_TRUE(emulator::WindowEnabled(Window(ControlRow::CardCombo)));
        }
    }
}

// The engine alone, for the reason it gives: the window shows only the
// final state, the reason goes to mvupdate and the history.
class FailureRecorder : public UpdateProgress {
  public:
    void FailedBecause(const UpdateFailure& failure) override {
        last = failure;
        ++told;
    }
    UpdateFailure last;
    int told = 0;
};

// The pressed card, or the one a case puts at its path in its place: by the
// one rule of the same card.
bool IsCard(const CardInfo& seen, const emulator::CardIdentity& card) {
    return seen.cardType == card.cardType && (seen.longForm != 0) == (card.answerLength == 36) &&
           (seen.longForm != 0 || seen.serialNumber == card.serialNumber);
}

TEST_F(FaultMatrix, EveryFaultThatEndsAnUpdateIsToldWithItsStageRequestAndError) {
    const CatalogueEntry* builtIn = FindNewestImage(1);
    ASSERT_NE(builtIn, nullptr);
    const Bytes image(builtIn->data, builtIn->data + builtIn->size);
    const uint32_t size = static_cast<uint32_t>(image.size());
    const uint16_t newVersion = static_cast<uint16_t>(image[10] | image[11] << 8);
    uint32_t blocks = 0;
    ImageBlock block;
    for (uint32_t offset = ImageHeaderSize; NextImageBlock(image.data(), size, offset, &block, &offset);) {
        ++blocks;
    }
    bool first = true;
    for (const Case& c : Cases) {
        SCOPED_TRACE(
            std::string(c.startsIn == CardMode::Application ? "from the application, " : "from the bootloader, ") +
            KindNames[c.kind] + " at " + PointNames[c.point]);
        if (!first) Restart();
        first = false;
        const emulator::CardIdentity pressed = TestCard().Serial(417).Version(0x0110).Mode(c.startsIn);
        emulator::DeviceId card = emulator::AddCard(path, pressed);
        emulator::ChangeCard(card, [](emulator::CardModel& model) { model.restartMilliseconds = 0; });
        ListCards();
        ASSERT_EQ(cardList.count, 1u);
        CardEntry entry = cardList.items[0];
        Inject(c, card, blocks, false);
        FailureRecorder progress;
        EXPECT_EQ(::RunUpdate(&entry, image.data(), size, progress), c.final);
        if (c.final == UpdateState::UpdateSucceeded) {
            EXPECT_EQ(progress.told, 0) << "a reason told for a success";
            continue;
        }
        ASSERT_EQ(progress.told, 1);
        const UpdateFailure& told = progress.last;
        EXPECT_EQ(told.stage, c.why.stage);
        EXPECT_EQ(told.cause, c.why.cause);
        EXPECT_EQ(told.request, c.why.request);
        EXPECT_EQ(told.error, c.why.error) << ErrorWord(told.error);
        EXPECT_EQ(told.expectedVersion, newVersion);
        bool block = told.request == FailedRequest::WriteBlock;
        // A card that vanishes after a block fails the one after it.
        uint32_t failedBlock = Ordinal(c.startsIn, c.point, blocks) + (c.kind == Vanishes ? 1 : 0);
        if (c.point == StartRequest) failedBlock = 1;
        EXPECT_EQ(told.block, block ? failedBlock : 0u);
        EXPECT_EQ(told.blocks, block ? blocks : 0u);
        switch (told.cause) {
            case FailureCause::AnotherCard:
            case FailureCause::OtherCardAtPort:
                EXPECT_TRUE(IsCard(told.seen, Other(c.kind, TestCard(pressed)))) << "not the card swapped in";
                break;
            case FailureCause::WrongMode:
            case FailureCause::WrongVersion:
                EXPECT_TRUE(IsCard(told.seen, pressed)) << "not the pressed card";
                EXPECT_EQ(told.seen.firmwareVersion, 0x0110);
                break;
            default:
                break;
        }
    }
}

}  // namespace
