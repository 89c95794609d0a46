// Emulated FindResourceW, LoadResource, LockResource and SizeofResource.
#include "emulator/resources.h"

#include <map>
#include <memory>
#include <string>

#include "emulator/internal.h"
#include "platform/resources.h"

namespace emulator {
namespace {

using internal::Guard;
using internal::StateMutex;

// One installed resource. Its bytes are shared with Resources::kept, so replacing or erasing the
// table entry does not free them.
struct Resource {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    ResourceFaults faults;
};

using Key = uint32_t;  // type << 16 | id
// The type sits in the high half, so the ordered map keeps one type's ids together, which
// FindResourceW relies on. Type 10 with id 101 gives 0x000A0065.
Key KeyOf(uint16_t type, uint16_t id) { return uint32_t{type} << 16 | id; }

struct Resources {
    std::map<Key, Resource> table;
    // Every byte array ever installed: a catalogue keeps pointers into them.
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> kept;
};

// Built on first use, so it is ready whatever order static initialisers run in. The functions here
// reach it with StateMutex held.
Resources& TheResources() {
    static Resources resources;
    return resources;
}

const int registered = [] {
    // A reset empties kept as well as the table, so pointers from LockResource must not be used
    // after it.
    OnReset([] {
        Guard guard(StateMutex());
        TheResources() = Resources{};
    });
    return 0;
}();

// Resource and loaded handles are not closable handles: they are never
// released, so they live outside the handle table and encode their key.
constexpr uintptr_t ResourceTag = uintptr_t{0x5E5} << 32;
constexpr uintptr_t LoadedTag = uintptr_t{0x5E6} << 32;
// The key fills the low 32 bits and the tag sits above them, which needs a 64-bit uintptr_t. Key
// 0x000A0065 as a loaded handle is 0x5E6000A0065.
constexpr uintptr_t TagMask = ~uintptr_t{0xFFFFFFFF};

platform::Handle Encode(uintptr_t tag, Key key) { return reinterpret_cast<platform::Handle>(tag | key); }
// Fails when the upper bits are not exactly the given tag, which keeps found and loaded handles
// from being swapped. On failure *key is untouched, so callers set it to 0 first.
bool Decode(platform::Handle handle, uintptr_t tag, Key* key) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    if ((value & TagMask) != tag) return false;
    *key = static_cast<Key>(value & 0xFFFFFFFF);
    return true;
}

// Win32 passes an integer name as a pointer value of at most 16 bits, which must not be
// dereferenced. Null counts as integer 0.
bool IsIntegerName(const char16_t* name) { return reinterpret_cast<uintptr_t>(name) <= 0xFFFF; }
uint16_t IntegerName(const char16_t* name) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name)); }

constexpr uint32_t ErrorInvalidHandle = 6;
constexpr uint32_t ErrorNotEnoughMemory = 8;
constexpr uint32_t ErrorResourceDataNotFound = 1812;
constexpr uint32_t ErrorResourceTypeNotFound = 1813;
constexpr uint32_t ErrorResourceNameNotFound = 1814;

// The pointer leads into the table, so it is good only while the caller holds StateMutex and the
// entry is not erased.
const Resource* Find(Key key) {
    auto found = TheResources().table.find(key);
    return found == TheResources().table.end() ? nullptr : &found->second;
}

// Success also sets the last error, to 0, so an earlier failure's code does not linger.
void RecordCall(const char* function, platform::Handle handle, uint64_t value, bool ok, uint32_t error) {
    Record(Call{function, {}, {}, reinterpret_cast<uintptr_t>(handle), value, ok, error});
    internal::SetLastError(ok ? 0 : error);
}

}  // namespace

// Adding an existing type and id replaces both bytes and faults, while pointers to the old bytes
// stay good through kept.
void AddResource(uint16_t id, std::vector<uint8_t> bytes, ResourceFaults faults, uint16_t type) {
    Guard guard(StateMutex());
    auto stored = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    TheResources().kept.push_back(stored);
    TheResources().table[KeyOf(type, id)] = Resource{stored, faults};
}

// Handles already given out still decode afterwards, but their lookup finds nothing: LoadResource
// then fails with 1812 and LockResource with 6.
void RemoveResource(uint16_t id, uint16_t type) {
    Guard guard(StateMutex());
    TheResources().table.erase(KeyOf(type, id));
}

}  // namespace emulator

namespace platform {

using emulator::internal::Guard;
using emulator::internal::StateMutex;

// The call log's value is type << 32 | id for integer names (a string name
// goes into the record's text), and the handle is the module.
Handle FindResourceW(Handle module, const char16_t* name, const char16_t* type) {
    Guard guard(StateMutex());
    emulator::Call call{"FindResourceW", {}, {}, reinterpret_cast<uintptr_t>(module), 0, false, 0};
    if (!emulator::IsIntegerName(name)) call.text = name;
    if (!emulator::IsIntegerName(type)) call.text += std::u16string(u"|") + type;
    uint32_t error = 0;
    Handle result = nullptr;
    if (module != nullptr) {
        error = emulator::ErrorInvalidHandle;  // only the program's own module is emulated
    } else if (!emulator::IsIntegerName(name) || !emulator::IsIntegerName(type)) {
        error = emulator::ErrorResourceNameNotFound;  // the program has integer resources only
    } else {
        uint16_t typeId = emulator::IntegerName(type);
        uint16_t id = emulator::IntegerName(name);
        call.value = uint64_t{typeId} << 32 | id;
        emulator::Key key = emulator::KeyOf(typeId, id);
        if (emulator::Find(key) != nullptr) {
            result = emulator::Encode(emulator::ResourceTag, key);
        } else {
            // Tells a missing id from a missing type: the first key at or after id 0 of the type
            // shows whether it has entries. If only type 10, id 101 is installed, asking for
            // 10/102 lands on 0x000A0065 and gives 1814, while asking for type 11 reaches the end
            // and gives 1813.
            auto& table = emulator::TheResources().table;
            auto sameType = table.lower_bound(emulator::KeyOf(typeId, 0));
            bool typeExists = sameType != table.end() && (sameType->first >> 16) == typeId;
            error = typeExists ? emulator::ErrorResourceNameNotFound : emulator::ErrorResourceTypeNotFound;
        }
    }
    call.ok = result != nullptr;
    call.error = error;
    emulator::Record(call);
    emulator::internal::SetLastError(error);
    return result;
}

Handle LoadResource(Handle module, Handle resource) {
    Guard guard(StateMutex());
    emulator::Key key = 0;
    const emulator::Resource* found = nullptr;
    // Stays in force when the module is not null or the handle is not one from FindResourceW.
    uint32_t error = emulator::ErrorInvalidHandle;
    if (module == nullptr && emulator::Decode(resource, emulator::ResourceTag, &key)) {
        found = emulator::Find(key);
        error = found == nullptr         ? emulator::ErrorResourceDataNotFound
                : found->faults.failLoad ? emulator::ErrorNotEnoughMemory
                                         : 0;
    }
    bool ok = error == 0;
    emulator::RecordCall("LoadResource", resource, key & 0xFFFF, ok, error);
    // Nothing is copied or counted: the same key under the other tag is the loaded handle, so
    // loading twice gives equal handles.
    return ok ? emulator::Encode(emulator::LoadedTag, key) : nullptr;
}

void* LockResource(Handle loaded) {
    Guard guard(StateMutex());
    emulator::Key key = 0;
    const emulator::Resource* found = nullptr;
    // A handle straight from FindResourceW carries the other tag and is refused, so LoadResource
    // has to come first.
    if (emulator::Decode(loaded, emulator::LoadedTag, &key)) found = emulator::Find(key);
    bool ok = found != nullptr && !found->faults.failLock;
    emulator::RecordCall("LockResource", loaded, key & 0xFFFF, ok, ok ? 0 : emulator::ErrorInvalidHandle);
    if (!ok) return nullptr;
    // An empty resource still has an address, as in a real module.
    static uint8_t emptyResource = 0;
    // The module's bytes are read-only; the Win32 signature still hands out a plain pointer.
    return found->bytes->empty() ? &emptyResource : const_cast<uint8_t*>(found->bytes->data());
}

uint32_t SizeofResource(Handle module, Handle resource) {
    Guard guard(StateMutex());
    emulator::Key key = 0;
    const emulator::Resource* found = nullptr;
    if (module == nullptr && emulator::Decode(resource, emulator::ResourceTag, &key)) found = emulator::Find(key);
    // An empty resource also returns 0 but counts as success with last error 0, whereas the
    // zeroSize fault sets 1812.
    bool ok = found != nullptr && !found->faults.zeroSize;
    uint32_t size = ok ? static_cast<uint32_t>(found->bytes->size()) : 0;
    emulator::RecordCall("SizeofResource", resource, size, ok, ok ? 0 : emulator::ErrorResourceDataNotFound);
    return size;
}

}  // namespace platform
