// Any device interface path and key: the four hex digits after the first
// occurrence of the key, read without looking past the path's terminating 0.
#include <string>

#include "platform/winusb/device_path_ids.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input.h"
#include "usb/device_scan.h"

namespace {

using winusb_port::ReadHexAfterKey;

// The reading of the ids from a path, written plainly over std::u16string.
uint16_t Expected(const std::u16string& text, const std::u16string& key) {
    if (text.empty() || key.size() > text.size()) return 0;
    size_t at = text.find(key);
    if (at == std::u16string::npos) return 0;
    uint16_t value = 0;
    for (size_t i = at + key.size(); i < at + key.size() + 4; ++i) {
        value = static_cast<uint16_t>(value * 16);
        if (i >= text.size()) return 0;
        char16_t u = text[i];
        if (u >= u'0' && u <= u'9') value = static_cast<uint16_t>(value + (u - u'0'));
        if (u >= u'a' && u <= u'f') value = static_cast<uint16_t>(value + (u - u'a' + 10));
        if (u >= u'A' && u <= u'F') value = static_cast<uint16_t>(value + (u - u'A' + 10));
    }
    return value;
}

// A zero-terminated copy in storage of exactly its length and the 0.
std::unique_ptr<char16_t[]> Terminated(const std::u16string& text) {
    auto storage = fuzz::ExactStorage<char16_t>(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) storage[i] = text[i];
    storage[text.size()] = 0;
    return storage;
}

std::u16string UpToZero(const std::vector<char16_t>& units) {
    std::u16string text(units.begin(), units.end());
    return text.substr(0, text.find(u'\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    // Mostly the two keys the scan uses; otherwise a key of the input's own.
    uint8_t choice = input.Byte();
    std::u16string key;
    if (choice % 4 == 0) {
        key = u"vid_";
    } else if (choice % 4 == 1) {
        key = u"pid_";
    } else {
        key = UpToZero(fuzz::UnitsOf(input.Take(2 * (choice % 8))));
    }
    // A path is ASCII in practice: single bytes as units keep the search
    // close to it, pairs of bytes reach every unit.
    std::vector<uint8_t> rest = input.Rest();
    std::u16string text;
    if (choice & 0x80) {
        text = UpToZero(fuzz::UnitsOf(rest));
    } else {
        text = UpToZero(std::vector<char16_t>(rest.begin(), rest.end()));
    }

    auto textCopy = Terminated(text);
    auto keyCopy = Terminated(key);
    FUZZ_CHECK(ReadHexAfterKey(textCopy.get(), keyCopy.get()) == Expected(text, key));
    return 0;
}
