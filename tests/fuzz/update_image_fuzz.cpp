// Any bytes as the image of a whole update, against an emulated card: an
// image is sent only when its header passes, every block is sendable, its
// version is not one an empty card reports and it is for the card's type; then the card receives exactly its blocks.
// Either way the card hears nothing it should not (an image of a sound shape is held against the card's own answer, so
// it may ask the card who it is), and no handle is left open.
#include <cstring>

#include "emulator/cards/cards.h"
#include "emulator/emulator.h"
#include "firmware/image.h"
#include "tests/fuzz/emulator_run.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/image_walk.h"
#include "tests/support/test_card.h"
#include "update/update_job.h"
#include "usb/identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;  // the largest file the updater reads
    const uint32_t size32 = static_cast<uint32_t>(size);
    fuzz::EmulatorRun run;
    counterFrequency = 0;

    // The reserved byte is never interpreted, so it may pick the card: the
    // mode it starts in, and whether its type is the image's.
    uint8_t reserved = size > 9 ? data[9] : 0;
    const uint8_t cardType = static_cast<uint8_t>((size > 8 ? data[8] : 1) + (reserved & 2 ? 1 : 0));
    const TestCard identity = TestCard().Type(cardType).Serial(7).Version(0x0100);
    const std::u16string path = emulator::CardPath(u"fuzz");
    emulator::DeviceId card =
        emulator::AddCard(path, reserved & 1 ? identity.InApplication() : identity.InBootloader());
    emulator::ChangeCard(card, [](emulator::CardModel& model) { model.restartMilliseconds = 0; });

    // The job as the worker builds it.
    UpdateJob job{};
    DeviceRef device{};
    for (size_t i = 0; i < path.size(); ++i) device.path[i] = path[i];
    FUZZ_CHECK(QueryIdentity(job.target, device) == ErrorCode::Ok);
    job.state = UpdateState::CheckImage;
    job.image = data;
    job.imageSize = size32;
    FUZZ_CHECK(Open(job.connection, job.target) == ErrorCode::Ok);
    emulator::ClearCallLog();
    for (int steps = 0; Step(job); ++steps) FUZZ_CHECK(steps < 1000);
    Close(job.connection);

    ImageHeader header;
    bool headerPasses = ParseImageHeader(data, size32, &header);
    fuzz::Walk walk;
    if (headerPasses) walk = fuzz::WalkImage(data, size32);
    // An image of a version that an empty card reports (0, 0xFFFF) could never
    // show it was installed: refused like a damaged one.
    bool provable = headerPasses && header.version != 0 && header.version != 0xFFFF;
    bool sendable = headerPasses && walk.allSendable && provable && header.cardType == identity.cardType;

    emulator::CardModel model = emulator::CardState(card);
    FUZZ_CHECK(job.state == (sendable ? UpdateState::UpdateSucceeded : UpdateState::ImageRejected));
    FUZZ_CHECK(emulator::HandlesHeld() == 0);
    FUZZ_CHECK(emulator::ReleaseOrderViolations() == 0);
    if (!sendable) {
        bool shapeSound = headerPasses && walk.allSendable && provable;
        for (const emulator::Call& call : emulator::CallLog()) {
            if (call.function != "WinUsb_ControlTransfer") continue;
            FUZZ_CHECK(shapeSound && call.bytes.size() >= 2 && call.bytes[1] == 0x01);  // the identity request only
        }
        FUZZ_CHECK(model.startPayload.empty() && model.blocks.empty() && model.switchRequests.empty());
        return 0;
    }
    FUZZ_CHECK(model.startPayload.size() == 16 && model.startPayload[1] == 0);
    FUZZ_CHECK(model.startPayload[0] == data[8] && std::memcmp(model.startPayload.data() + 2, data + 10, 14) == 0);
    FUZZ_CHECK(model.blocks.size() == walk.blocks.size());
    for (size_t i = 0; i < walk.blocks.size(); ++i) {
        const ImageBlock& block = walk.blocks[i];
        FUZZ_CHECK(model.blocks[i].size() == block.length + 20u);
        FUZZ_CHECK(std::memcmp(model.blocks[i].data(), data + block.offset + 4, block.length + 20) == 0);
    }
    FUZZ_CHECK(model.identity.mode == ModeByte(CardMode::Application) &&
               model.identity.firmwareVersion == header.version);
    return 0;
}
