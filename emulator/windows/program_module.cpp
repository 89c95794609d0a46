// The emulated program module: its file name, its version resource, the two
// optional system libraries with their exports, and the end of the process.
#include <cstdlib>
#include <cstring>

#include "emulator/windows/window_table.h"
#include "platform/kernel.h"
#include "platform/window_appearance.h"
#include "platform/window_program.h"

namespace emulator {
namespace internal {
namespace {

// GetProcAddress and GetModuleFileNameW recognise a module by comparing it with these handles, so
// they must stay non-null and different from one another.
platform::Handle const ProgramModuleHandle = reinterpret_cast<platform::Handle>(uintptr_t{0x00400000});
platform::Handle const ShcoreModule = reinterpret_cast<platform::Handle>(uintptr_t{0x7FF10000});
platform::Handle const UxthemeModule = reinterpret_cast<platform::Handle>(uintptr_t{0x7FF20000});

constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr uint32_t ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

void RecordCall(const char* function, platform::Handle handle, uint64_t value, bool ok,
                std::initializer_list<int64_t> arguments, std::u16string text = {}) {
    Record(
        Call{function, std::move(text), PackArguments(arguments), reinterpret_cast<uintptr_t>(handle), value, ok, 0});
}

// GetProcAddress hands out this function's address, so the program calls it through a pointer. The
// monitor and type are recorded but not checked. With a negative result x and y are left as they
// were, so the caller must test the result before using them.
int32_t MV_WINAPI EmulatedGetDpiForMonitor(platform::Handle monitor, int32_t type, uint32_t* x, uint32_t* y) {
    OptionalLibraries libraries;
    {
        Guard guard(StateMutex());
        // One copy under the lock keeps the result and both DPI values from the same
        // SetOptionalLibraries call.
        libraries = World().libraries;
    }
    bool ok = libraries.getDpiForMonitorResult >= 0;
    if (ok && x != nullptr) *x = libraries.monitorDpiX;
    if (ok && y != nullptr) *y = libraries.monitorDpiY;
    RecordCall("GetDpiForMonitor", monitor, static_cast<uint64_t>(type), ok, {libraries.getDpiForMonitorResult});
    return libraries.getDpiForMonitorResult;
}

uint32_t MV_WINAPI EmulatedAppsUseDarkTheme() {
    uint32_t answer = 0;
    {
        Guard guard(StateMutex());
        answer = World().libraries.appsUseDarkTheme;
    }
    RecordCall("uxtheme#132", nullptr, answer, true, {});
    return answer;
}

// The version block as this emulator lays it out: a tag, then entries of a
// key (its length and units), the length VerQueryValueW reports, and the
// value's bytes (their count, then the bytes).
constexpr char BlockTag[4] = {'M', 'V', 'V', 'I'};

// Least significant byte first: 0x00010002 becomes 02 00 01 00, the order GetWord expects.
void PutWord(std::vector<uint8_t>& block, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) block.push_back(static_cast<uint8_t>(value >> shift));
}

// Reads byte by byte because a word may start at any offset: PutEntry pads before a value, not
// before the words of an entry.
uint32_t GetWord(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void PutEntry(std::vector<uint8_t>& block, const std::u16string& key, uint32_t reported, const void* value,
              uint32_t bytes) {
    PutWord(block, static_cast<uint32_t>(key.size()));
    for (char16_t unit : key) {
        block.push_back(static_cast<uint8_t>(unit));
        block.push_back(static_cast<uint8_t>(unit >> 8));
    }
    PutWord(block, reported);
    PutWord(block, bytes);
    // Values are kept 4-byte aligned, as the real block keeps them.
    while (block.size() % 4 != 0) block.push_back(0);
    // Nothing pads the end of a value, so the next entry may start unaligned (a string of 25 units
    // takes 50 bytes). The padding above therefore counts from the start of the block, not of the
    // entry.
    const auto* from = static_cast<const uint8_t*>(value);
    block.insert(block.end(), from, from + bytes);
}

// GetFileVersionInfoSizeW and GetFileVersionInfoW each build the block anew, so the size fits the
// data as long as the resource is not replaced between the two calls.
std::vector<uint8_t> Serialise(const VersionResource& resource) {
    std::vector<uint8_t> block(BlockTag, BlockTag + 4);
    std::vector<uint16_t> translations;
    // Each pair becomes two 16-bit words, language first, so one pair takes 4 bytes. Without pairs
    // the entry is still written: a query then finds it with length 0.
    for (auto& [language, codePage] : resource.translations) {
        translations.push_back(language);
        translations.push_back(codePage);
    }
    uint32_t translationBytes = static_cast<uint32_t>(translations.size() * 2);
    PutEntry(block, u"\\VarFileInfo\\Translation", translationBytes, translations.data(), translationBytes);
    for (auto& [key, value] : resource.strings) {
        // The terminator is stored with the value, so the pointer VerQueryValueW gives out leads
        // to a terminated string; the reported length counts it.
        std::u16string terminated = value + u'\0';
        PutEntry(block, u"\\StringFileInfo\\" + key, static_cast<uint32_t>(terminated.size()), terminated.data(),
                 static_cast<uint32_t>(terminated.size() * 2));
    }
    if (resource.hasFixedInfo) {
        platform::FixedFileInfo fixed{};
        fixed.dwSignature = 0xFEEF04BD;
        fixed.dwStrucVersion = 0x00010000;
        fixed.dwFileVersionMS = resource.fileVersionMS;
        fixed.dwFileVersionLS = resource.fileVersionLS;
        fixed.dwProductVersionMS = resource.productVersionMS;
        fixed.dwProductVersionLS = resource.productVersionLS;
        fixed.dwFileOS = 0x00040004;
        fixed.dwFileType = 1;
        PutEntry(block, u"\\", sizeof(fixed), &fixed, sizeof(fixed));
    }
    // Stands where the next key length would be. VerQueryValueW is not told the block's size, so
    // this word is what ends its walk when no key matches.
    PutWord(block, 0xFFFFFFFFu);  // the end
    return block;
}

// Ignores case for A to Z only, so 000904B0 in a query matches a stored 000904b0. The stored key
// has a length and no terminator; the query has a terminator and no length.
bool SameKey(const uint8_t* units, uint32_t length, const char16_t* key) {
    for (uint32_t i = 0; i < length; ++i) {
        char16_t a = static_cast<char16_t>(units[2 * i] | units[2 * i + 1] << 8);
        char16_t b = key[i];
        // The query is shorter than the stored key; going on would read past its terminator.
        if (b == 0) return false;
        if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
        if (a != b) return false;
    }
    // The query must end here too, or a stored key that is only the beginning of the query would
    // match.
    return key[length] == 0;
}

}  // namespace
}  // namespace internal

using internal::Guard;
using internal::StateMutex;
using internal::World;

void SetOptionalLibraries(OptionalLibraries libraries) {
    Guard guard(StateMutex());
    World().libraries = libraries;
}

platform::Handle ProgramModule() { return internal::ProgramModuleHandle; }

void SetModuleFileName(const std::u16string& path) {
    Guard guard(StateMutex());
    World().modulePath = path;
}

void FailModuleFileName(bool fail) {
    Guard guard(StateMutex());
    World().failModulePath = fail;
}

VersionResource ShippedVersionResource() {
    VersionResource resource;
    resource.translations = {{0x0009, 1200}};
    resource.strings = {{u"000904b0\\CompanyName", u"Morvane"},
                        {u"000904b0\\FileDescription", u"Morvane Firmware Updater"},
                        {u"000904b0\\FileVersion", u"1.1.0.0"},
                        {u"000904b0\\ProductName", u"Morvane Firmware Updater"},
                        {u"000904b0\\ProductVersion", u"1.1.0.0"}};
    resource.productVersionMS = 0x00010001;
    resource.productVersionLS = 0x00000000;
    resource.fileVersionMS = 0x00010001;
    resource.fileVersionLS = 0x00000000;
    return resource;
}

void SetVersionResource(std::optional<VersionResource> resource) {
    Guard guard(StateMutex());
    World().version = std::move(resource);
}

void FailVersionInfoRead(bool fail) {
    Guard guard(StateMutex());
    World().failVersionRead = fail;
}

}  // namespace emulator

namespace platform {

using emulator::internal::Guard;
using emulator::internal::RecordCall;
using emulator::internal::SetLastError;
using emulator::internal::StateMutex;
using emulator::internal::World;

// A null name means the program itself. A library is found only after LoadLibraryExW has loaded
// it, and by its file name with the extension, not by a path.
Handle GetModuleHandleW(const char16_t* name) {
    Handle module = nullptr;
    if (name == nullptr) {
        module = emulator::internal::ProgramModuleHandle;
    } else {
        Guard guard(StateMutex());
        std::u16string lower = emulator::internal::Lower(name);
        for (const auto& loaded : World().librariesLoaded) {
            // LoadLibraryExW adds no names but shcore.dll and uxtheme.dll, so a match that is not
            // the first is taken for the second. A third library would need its own case here.
            if (loaded == lower)
                module = lower == u"shcore.dll" ? emulator::internal::ShcoreModule : emulator::internal::UxthemeModule;
        }
    }
    RecordCall("GetModuleHandleW", module, 0, module != nullptr, {}, name != nullptr ? name : u"");
    if (module == nullptr) SetLastError(emulator::internal::ERROR_MOD_NOT_FOUND);
    return module;
}

uint32_t GetModuleFileNameW(Handle module, char16_t* buffer, uint32_t size) {
    std::u16string path;
    bool fail = false;
    {
        Guard guard(StateMutex());
        path = World().modulePath;
        fail = World().failModulePath || (module != nullptr && module != emulator::internal::ProgramModuleHandle);
    }
    uint32_t written = 0;
    if (!fail && buffer != nullptr && size > 0) {
        // Too small a buffer gets as much as fits and a 0, and the full size.
        written = static_cast<uint32_t>(path.size() < size ? path.size() : size - 1);
        std::copy(path.begin(), path.begin() + written, buffer);
        buffer[written] = 0;
        // Equal lengths count as too small because the terminator needs a place: a path of 10
        // units with size 10 gives 9 units, a 0 and the return value 10. A result equal to size
        // thus means a cut path, while a complete one returns less.
        if (path.size() >= size) {
            written = size;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
        }
    }
    RecordCall("GetModuleFileNameW", module, size, written != 0, {written});
    if (fail) SetLastError(ERROR_INVALID_HANDLE);
    return written;
}

void ExitProcess(uint32_t exitCode) {
    // Native tests never end through here; the exe's entry point does.
    RecordCall("ExitProcess", nullptr, exitCode, true, {});
    // Ends the process at once, without destructors or atexit handlers, and does not return, so
    // the call has to be recorded before it.
    std::_Exit(static_cast<int>(exitCode));
}

Handle LoadLibraryExW(const char16_t* name, Handle file, uint32_t flags) {
    Handle module = nullptr;
    if (file != nullptr) {
        RecordCall("LoadLibraryExW", nullptr, flags, false, {}, name != nullptr ? name : u"");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    {
        Guard guard(StateMutex());
        std::u16string lower = name != nullptr ? emulator::internal::Lower(name) : u"";
        const auto& libraries = World().libraries;
        // The whole name is compared, so a path or a name without .dll loads nothing. The flags
        // are only recorded.
        if (lower == u"shcore.dll" && libraries.shcoreLoads) module = emulator::internal::ShcoreModule;
        if (lower == u"uxtheme.dll" && libraries.uxthemeLoads) module = emulator::internal::UxthemeModule;
        if (module != nullptr) World().librariesLoaded.push_back(lower);
    }
    RecordCall("LoadLibraryExW", module, flags, module != nullptr, {}, name != nullptr ? name : u"");
    if (module == nullptr) SetLastError(emulator::internal::ERROR_MOD_NOT_FOUND);
    return module;
}

void* GetProcAddress(Handle module, const char* name) {
    // An ordinal arrives as a small number in place of the pointer, so this test must come before
    // any read through name. A null name counts as ordinal 0, is shown as #0 and finds no export.
    bool byOrdinal = reinterpret_cast<uintptr_t>(name) <= 0xFFFF;
    uintptr_t ordinal = byOrdinal ? reinterpret_cast<uintptr_t>(name) : 0;
    std::u16string shown;
    if (byOrdinal) {
        for (char digit : std::to_string(ordinal)) shown.push_back(static_cast<char16_t>(digit));
        shown = u"#" + shown;
    } else {
        for (const char* at = name; *at != 0; ++at) shown.push_back(static_cast<char16_t>(*at));
    }
    void* address = nullptr;
    {
        Guard guard(StateMutex());
        const auto& libraries = World().libraries;
        if (module == emulator::internal::ShcoreModule && !byOrdinal && std::strcmp(name, "GetDpiForMonitor") == 0 &&
            libraries.shcoreExportsGetDpiForMonitor) {
            // Assigning to the declared function type lets the compiler check the emulated
            // signature, which the cast to void* alone would not do.
            GetDpiForMonitorFunction function = emulator::internal::EmulatedGetDpiForMonitor;
            address = reinterpret_cast<void*>(function);
        }
        if (module == emulator::internal::UxthemeModule && byOrdinal && ordinal == 132 &&
            libraries.uxthemeExportsOrdinal132) {
            AppsUseDarkThemeFunction function = emulator::internal::EmulatedAppsUseDarkTheme;
            address = reinterpret_cast<void*>(function);
        }
    }
    RecordCall("GetProcAddress", module, ordinal, address != nullptr, {}, shown);
    if (address == nullptr) SetLastError(emulator::internal::ERROR_PROC_NOT_FOUND);
    return address;
}

// Only the program's own path, spelled exactly as the emulator holds it, has a version resource.
// FailVersionInfoRead does not affect this call, so a test can let the size succeed and the read
// fail.
uint32_t GetFileVersionInfoSizeW(const char16_t* path, uint32_t* handle) {
    uint32_t size = 0;
    {
        Guard guard(StateMutex());
        if (path != nullptr && World().version && World().modulePath == path) {
            size = static_cast<uint32_t>(emulator::internal::Serialise(*World().version).size());
        }
    }
    if (handle != nullptr) *handle = 0;
    RecordCall("GetFileVersionInfoSizeW", nullptr, size, size != 0, {}, path != nullptr ? path : u"");
    if (size == 0) SetLastError(emulator::internal::ERROR_RESOURCE_TYPE_NOT_FOUND);
    return size;
}

bool GetFileVersionInfoW(const char16_t* path, uint32_t handle, uint32_t size, void* data) {
    std::vector<uint8_t> block;
    bool ok = false;
    {
        Guard guard(StateMutex());
        if (path != nullptr && World().version && World().modulePath == path && !World().failVersionRead) {
            block = emulator::internal::Serialise(*World().version);
            // A buffer smaller than the block fails the call; nothing is copied in part.
            ok = data != nullptr && size >= block.size();
        }
    }
    if (ok) std::memcpy(data, block.data(), block.size());
    RecordCall("GetFileVersionInfoW", nullptr, size, ok, {handle}, path != nullptr ? path : u"");
    if (!ok) SetLastError(emulator::internal::ERROR_RESOURCE_TYPE_NOT_FOUND);
    return ok;
}

// Searches the caller's copy of the block, not the shared state, so a later SetVersionResource
// does not change its answers.
bool VerQueryValueW(const void* block, const char16_t* subBlock, void** value, uint32_t* length) {
    const auto* at = static_cast<const uint8_t*>(block);
    bool found = false;
    if (at != nullptr && subBlock != nullptr && std::memcmp(at, emulator::internal::BlockTag, 4) == 0) {
        size_t offset = 4;
        // Follows PutEntry step by step. The first entry's key has 24 units: it starts at offset
        // 8, the reported length is at 56, the byte count at 60 and the value at 64. With one
        // translation of 4 bytes the next entry begins at 68.
        for (;;) {
            uint32_t keyLength = emulator::internal::GetWord(at + offset);
            if (keyLength == 0xFFFFFFFFu) break;
            const uint8_t* key = at + offset + 4;
            offset += 4 + 2 * size_t{keyLength};
            uint32_t reported = emulator::internal::GetWord(at + offset);
            uint32_t bytes = emulator::internal::GetWord(at + offset + 4);
            offset += 8;
            while (offset % 4 != 0) ++offset;
            // On a match the caller gets a pointer into its own block, valid only as long as that
            // block.
            if (emulator::internal::SameKey(key, keyLength, subBlock)) {
                *value = const_cast<uint8_t*>(at + offset);
                *length = reported;
                found = true;
                break;
            }
            offset += bytes;
        }
    }
    if (!found) {
        if (value != nullptr) *value = nullptr;
        if (length != nullptr) *length = 0;
    }
    // length may be null when nothing was found, so it is read only after a match.
    RecordCall("VerQueryValueW", nullptr, found ? *length : 0, found, {}, subBlock != nullptr ? subBlock : u"");
    return found;
}

}  // namespace platform
