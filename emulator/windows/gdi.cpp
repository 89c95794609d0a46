// The emulated GDI and window appearance: device contexts, fonts, stock and
// system brushes, icons, the common controls, the monitor and the title bar.
#include <cstring>

#include "emulator/windows/window_table.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window_appearance.h"

namespace emulator {
namespace internal {
namespace {

// Stock objects and system brushes are the system's own: fixed handles that
// are never counted as held and never deleted.
constexpr uintptr_t StockBase = 0x3F000000;
constexpr uintptr_t SysColorBase = 0x3F100000;
platform::Handle const PrimaryMonitor = reinterpret_cast<platform::Handle>(uintptr_t{0x3F200000});

// Takes the lock itself, so CreateFontIndirectW and LoadIconWithScaleDown end their own guarded
// block before calling it. The object is copied into the shared table under a fresh handle and
// leaves it through ReleaseDC, DeleteObject or DestroyIcon.
platform::Handle AddObject(GdiObject object) {
    Guard guard(StateMutex());
    platform::Handle handle = NewHandle();
    World().objects[reinterpret_cast<uintptr_t>(handle)] = object;
    return handle;
}

// Takes no lock: the caller holds StateMutex for as long as it uses the result, which points into
// the shared table. A handle of another kind gives null just as an unknown one does, so a font
// passed as a device context makes the call fail.
GdiObject* ObjectAt(platform::Handle handle, GdiObject::Kind kind) {
    auto found = World().objects.find(reinterpret_cast<uintptr_t>(handle));
    return found == World().objects.end() || found->second.kind != kind ? nullptr : &found->second;
}

size_t Count(GdiObject::Kind kind) {
    Guard guard(StateMutex());
    size_t count = 0;
    for (auto& entry : World().objects) count += entry.second.kind == kind;
    return count;
}

// The further arguments are packed in the order given, so reordering them in a caller changes what
// a test reads back from the record.
void RecordCall(const char* function, platform::Handle handle, uint64_t value, bool ok,
                std::initializer_list<int64_t> arguments, std::u16string text = {}) {
    Record(
        Call{function, std::move(text), PackArguments(arguments), reinterpret_cast<uintptr_t>(handle), value, ok, 0});
}

}  // namespace
}  // namespace internal

using internal::Guard;
using internal::StateMutex;
using internal::World;

std::optional<platform::LogFont> FontDescription(platform::Handle font) {
    Guard guard(StateMutex());
    auto* object = internal::ObjectAt(font, internal::GdiObject::Font);
    return object != nullptr ? std::optional<platform::LogFont>(object->font) : std::nullopt;
}

size_t FontsHeld() { return internal::Count(internal::GdiObject::Font); }

void FailFontCreation(bool fail) {
    Guard guard(StateMutex());
    World().failFonts = fail;
}

void FailGetObject(bool fail) {
    Guard guard(StateMutex());
    World().failGetObject = fail;
}

// The context sits in the same table as one from GetDC, so it counts in DeviceContextsHeld until
// it is passed to ReleaseDC.
platform::Handle MakeDeviceContext() {
    internal::GdiObject object;
    object.kind = internal::GdiObject::DeviceContext;
    return internal::AddObject(object);
}

DeviceContextState DeviceContext(platform::Handle dc) {
    Guard guard(StateMutex());
    auto* object = internal::ObjectAt(dc, internal::GdiObject::DeviceContext);
    return object != nullptr ? object->dc : DeviceContextState{};
}

size_t DeviceContextsHeld() { return internal::Count(internal::GdiObject::DeviceContext); }

// Computed, not looked up: object 5 gives 0x3F000050. No table entry is made, so DeleteObject
// refuses such a handle.
platform::Handle StockObject(int32_t object) {
    return reinterpret_cast<platform::Handle>(internal::StockBase + static_cast<uintptr_t>(object) * 0x10);
}

platform::Handle SysColorBrush(int32_t index) {
    return reinterpret_cast<platform::Handle>(internal::SysColorBase + static_cast<uintptr_t>(index) * 0x10);
}

// GetDeviceCaps reads these values at each call, so a change also shows through contexts that are
// already open.
void SetScreenDpi(int32_t x, int32_t y) {
    Guard guard(StateMutex());
    World().screenDpiX = x;
    World().screenDpiY = y;
}

std::optional<IconSize> IconInfo(platform::Handle icon) {
    Guard guard(StateMutex());
    auto* object = internal::ObjectAt(icon, internal::GdiObject::Icon);
    return object != nullptr ? std::optional<IconSize>(object->icon) : std::nullopt;
}

size_t IconsHeld() { return internal::Count(internal::GdiObject::Icon); }

void FailIconLoads(int32_t result) {
    Guard guard(StateMutex());
    World().failIcons = result;
}

void FailInitCommonControls(bool fail) {
    Guard guard(StateMutex());
    World().failCommonControls = fail;
}

}  // namespace emulator

namespace platform {

using emulator::internal::GdiObject;
using emulator::internal::Guard;
using emulator::internal::ObjectAt;
using emulator::internal::RecordCall;
using emulator::internal::StateMutex;
using emulator::internal::World;

// A null window stands for the screen and is accepted; the handle of a window that does not exist
// gives null and a record marked as failed. Each success adds a new context, so two calls for one
// window need two calls of ReleaseDC.
Handle GetDC(Handle window) {
    bool ok = window == nullptr || emulator::WindowExists(window);
    Handle dc = nullptr;
    if (ok) dc = emulator::MakeDeviceContext();
    RecordCall("GetDC", window, reinterpret_cast<uintptr_t>(dc), ok, {});
    return dc;
}

// The window is recorded but not compared with the one given to GetDC. Once the entry is erased, a
// second release of the same context returns 0.
int32_t ReleaseDC(Handle window, Handle dc) {
    Guard guard(StateMutex());
    bool ok = ObjectAt(dc, GdiObject::DeviceContext) != nullptr;
    if (ok) World().objects.erase(reinterpret_cast<uintptr_t>(dc));
    RecordCall("ReleaseDC", dc, reinterpret_cast<uintptr_t>(window), ok, {});
    return ok ? 1 : 0;
}

int32_t GetDeviceCaps(Handle dc, int32_t index) {
    Guard guard(StateMutex());
    bool ok = ObjectAt(dc, GdiObject::DeviceContext) != nullptr;
    int32_t value = 0;
    if (ok && index == LOGPIXELSX) value = World().screenDpiX;
    if (ok && index == LOGPIXELSY) value = World().screenDpiY;
    RecordCall("GetDeviceCaps", dc, static_cast<uint64_t>(index), ok, {value});
    return value;
}

Handle CreateFontIndirectW(const LogFont* font) {
    bool fail = false;
    {
        Guard guard(StateMutex());
        fail = World().failFonts || font == nullptr;
    }
    Handle handle = nullptr;
    if (!fail) {
        GdiObject object;
        object.kind = GdiObject::Font;
        object.font = *font;
        handle = emulator::internal::AddObject(object);
    }
    std::u16string face;
    if (font != nullptr) {
        // The name ends at its first 0 or at the end of the array, so one that fills the array
        // without a terminator is not read past its end.
        for (char16_t unit : font->lfFaceName) {
            if (unit == 0) break;
            face.push_back(unit);
        }
    }
    // The height is widened with its sign before it becomes unsigned: -12 is recorded as
    // 0xFFFFFFFFFFFFFFF4 and is -12 again when cast back to int64_t.
    RecordCall("CreateFontIndirectW", handle, font != nullptr ? static_cast<uint64_t>(int64_t{font->lfHeight}) : 0,
               handle != nullptr, {font != nullptr ? font->lfWeight : 0, font != nullptr ? font->lfItalic : 0}, face);
    return handle;
}

int32_t GetObjectW(Handle object, int32_t bytes, void* buffer) {
    Guard guard(StateMutex());
    GdiObject* font = ObjectAt(object, GdiObject::Font);
    int32_t written = 0;
    if (font != nullptr && !World().failGetObject) {
        // A null buffer asks for the size needed: nothing is copied and bytes is ignored.
        if (buffer == nullptr) {
            written = static_cast<int32_t>(sizeof(LogFont));
        } else if (bytes > 0) {
            // A short buffer gets the leading bytes only: with bytes at 20, 20 are copied and 20
            // returned. The test above keeps a negative count from reaching memcpy, where it would
            // turn into a huge size.
            written = bytes < static_cast<int32_t>(sizeof(LogFont)) ? bytes : static_cast<int32_t>(sizeof(LogFont));
            std::memcpy(buffer, &font->font, static_cast<size_t>(written));
        }
    }
    RecordCall("GetObjectW", object, static_cast<uint64_t>(bytes), written != 0, {written});
    return written;
}

// Erases fonts only. For icons, device contexts, stock objects and fonts already deleted it
// returns false and changes nothing.
bool DeleteObject(Handle object) {
    Guard guard(StateMutex());
    auto found = World().objects.find(reinterpret_cast<uintptr_t>(object));
    bool ok = found != World().objects.end() && found->second.kind == GdiObject::Font;
    if (ok) World().objects.erase(found);
    RecordCall("DeleteObject", object, 0, ok, {});
    return ok;
}

Handle GetStockObject(int32_t object) {
    RecordCall("GetStockObject", nullptr, static_cast<uint64_t>(object), true, {});
    return emulator::StockObject(object);
}

Handle GetSysColorBrush(int32_t index) {
    RecordCall("GetSysColorBrush", nullptr, static_cast<uint64_t>(index), true, {});
    return emulator::SysColorBrush(index);
}

// Returns the mode it replaces, so the caller can put it back; the first call on a new context
// returns 2. An unknown context gives 0 and stores nothing.
int32_t SetBkMode(Handle dc, int32_t mode) {
    Guard guard(StateMutex());
    GdiObject* object = ObjectAt(dc, GdiObject::DeviceContext);
    int32_t previous = object != nullptr ? object->dc.backgroundMode : 0;
    if (object != nullptr) object->dc.backgroundMode = mode;
    RecordCall("SetBkMode", dc, static_cast<uint64_t>(mode), object != nullptr, {});
    return previous;
}

// 0 is a real colour (black), so an unknown context has to be reported with another value.
uint32_t SetTextColor(Handle dc, uint32_t color) {
    Guard guard(StateMutex());
    GdiObject* object = ObjectAt(dc, GdiObject::DeviceContext);
    uint32_t previous = object != nullptr ? object->dc.textColor : 0xFFFFFFFFu;  // CLR_INVALID
    if (object != nullptr) object->dc.textColor = color;
    RecordCall("SetTextColor", dc, color, object != nullptr, {});
    return previous;
}

uint32_t SetDCBrushColor(Handle dc, uint32_t color) {
    Guard guard(StateMutex());
    GdiObject* object = ObjectAt(dc, GdiObject::DeviceContext);
    uint32_t previous = object != nullptr ? object->dc.brushColor : 0xFFFFFFFFu;
    if (object != nullptr) object->dc.brushColor = color;
    RecordCall("SetDCBrushColor", dc, color, object != nullptr, {});
    return previous;
}

// dwSize must equal the structure's size exactly, so a caller that leaves it at 0 fails. The
// classes asked for are only recorded.
bool InitCommonControlsEx(const InitCommonControls* controls) {
    Guard guard(StateMutex());
    bool ok = controls != nullptr && controls->dwSize == sizeof(InitCommonControls) && !World().failCommonControls;
    RecordCall("InitCommonControlsEx", nullptr, controls != nullptr ? controls->dwICC : 0, ok,
               {controls != nullptr ? static_cast<int64_t>(controls->dwSize) : 0});
    return ok;
}

// There is one monitor, so neither the window nor the flags affect the answer; a null window gets
// it too.
Handle MonitorFromWindow(Handle window, uint32_t flags) {
    RecordCall("MonitorFromWindow", window, flags, true, {});
    return emulator::internal::PrimaryMonitor;
}

int32_t LoadIconWithScaleDown(Handle instance, const char16_t* name, int32_t width, int32_t height, Handle* icon) {
    constexpr int32_t ResourceNotFound = static_cast<int32_t>(0x80070716u);  // HRESULT of ERROR_RESOURCE_NAME_NOT_FOUND
    int32_t result = 0;
    {
        Guard guard(StateMutex());
        // The failure set by FailIconLoads is tested first, so it wins over the argument checks. A
        // positive value there has no effect.
        if (World().failIcons < 0) {
            result = World().failIcons;
        } else if (instance != emulator::ProgramModule() || name != IntResourceName(101) || width <= 0 || height <= 0) {
            // The name is compared as a pointer: it must be the number 101 in the form
            // IntResourceName gives, not a text that spells it. A wrong module, or a width or
            // height of zero or less, ends in the same result.
            result = ResourceNotFound;
        }
    }
    Handle loaded = nullptr;
    if (result >= 0) {
        GdiObject object;
        object.kind = GdiObject::Icon;
        // The icon takes the size asked for, so IconInfo tells a test which size the program
        // requested.
        object.icon = {width, height};
        loaded = emulator::internal::AddObject(object);
    }
    // Written on failure too, as null, so the caller's old value does not survive a failed call.
    if (icon != nullptr) *icon = loaded;
    RecordCall("LoadIconWithScaleDown", loaded, reinterpret_cast<uintptr_t>(name), result >= 0,
               {width, height, result});
    return result;
}

bool DestroyIcon(Handle icon) {
    Guard guard(StateMutex());
    bool ok = ObjectAt(icon, GdiObject::Icon) != nullptr;
    if (ok) World().objects.erase(reinterpret_cast<uintptr_t>(icon));
    RecordCall("DestroyIcon", icon, 0, ok, {});
    return ok;
}

int32_t DwmSetWindowAttribute(Handle window, uint32_t attribute, const void* value, uint32_t size) {
    uint32_t word = 0;
    // Only a 4-byte value is read. For another size, or a null value, the record shows 0 beside
    // the size as passed.
    if (value != nullptr && size == 4) std::memcpy(&word, value, 4);
    RecordCall("DwmSetWindowAttribute", window, attribute, true, {word, size});
    return 0;
}

}  // namespace platform
