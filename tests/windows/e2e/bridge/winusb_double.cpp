// Test-double winusb.dll: WinUSB interface handles over the card server's
// sessions. The program opens the device file itself (the real CreateFileW);
// WinUsb_Initialize reads through that handle which device it is and under
// which generation the file appeared, so a handle opened before the card
// restarted is stale, as with a real card. Transfers are synchronous only.
#include <windows.h>
// windows.h first: winusb.h needs its types.
#include <winusb.h>

#include "tests/windows/e2e/bridge/bridge.h"

namespace {

// One open session at the card server. The address of this record is the WinUSB handle the program
// receives: NewInterface allocates it and enters it in the table, and WinUsb_Free takes it out and
// releases it.
struct Interface {
    unsigned long long session;
};

// A handle is looked up here before it is cast and dereferenced, so one that was already freed
// yields ERROR_INVALID_HANDLE instead of a read of released memory.
bridge::HandleTable interfaces;

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

Interface* InterfaceOf(WINUSB_INTERFACE_HANDLE handle) {
    return interfaces.Holds(handle) ? static_cast<Interface*>(handle) : nullptr;
}

// The device file's contents, "NAME GENERATION", read at offset 0 through the
// program's own handle (opened for overlapped I/O, as WinUSB requires).
bool ReadDeviceFile(HANDLE file, char* contents, DWORD capacity) {
    OVERLAPPED overlapped = {};
    // The event lets GetOverlappedResult wait for this one read rather than on the file handle
    // itself.
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) return false;
    DWORD got = 0;
    // One byte is held back for the terminator written at contents[got]: a 128-byte buffer takes
    // at most 127 bytes. The count pointer is null because the length comes from
    // GetOverlappedResult.
    BOOL done = ReadFile(file, contents, capacity - 1, nullptr, &overlapped);
    // A pending read has been started, not refused. The wait below must end before the event is
    // closed and this frame is left, because the system writes into both the OVERLAPPED and the
    // buffer.
    if (!done && GetLastError() == ERROR_IO_PENDING) done = TRUE;
    done = done && GetOverlappedResult(file, &overlapped, &got, TRUE);
    CloseHandle(overlapped.hEvent);
    if (!done) return false;
    // Line ends are cut off because the text becomes part of a request: "CARD 3\r\n" arrives as 8
    // bytes and shrinks to 6. A file with nothing else in it counts as unreadable.
    contents[got] = 0;
    while (got > 0 && (contents[got - 1] == '\n' || contents[got - 1] == '\r')) contents[--got] = 0;
    return got > 0;
}

// "fail ERROR ..." leaves ERROR for GetLastError; anything else unexpected is a lost server.
bool ReadFailure(const char*& cursor, DWORD& error) {
    unsigned long long value = 0;
    // The caller's cursor moves past the error number, so the caller can go on to read what
    // follows it: a session after init, a byte count after a transfer.
    if (!bridge::ReadWord(cursor, "fail") || !bridge::ReadNumber(cursor, value)) return false;
    error = static_cast<DWORD>(value);
    return true;
}

WINUSB_INTERFACE_HANDLE NewInterface(unsigned long long session) {
    auto* usb = static_cast<Interface*>(bridge::Allocate(sizeof(Interface)));
    if (usb == nullptr) return nullptr;
    usb->session = session;
    // Until the table accepts the record nothing else owns it, so a refusal must release it here.
    // Both ways of returning null are reported as lack of memory by WinUsb_Initialize.
    if (!interfaces.Add(usb)) {
        bridge::Release(usb);
        return nullptr;
    }
    return usb;
}

}  // namespace

extern "C" {

__declspec(dllexport) BOOL WINAPI WinUsb_Initialize(HANDLE file, PWINUSB_INTERFACE_HANDLE interfaceHandle) {
    if (interfaceHandle == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    char contents[128];
    if (file == nullptr || file == INVALID_HANDLE_VALUE || !ReadDeviceFile(file, contents, sizeof contents)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Large enough for the longest request: "init " is 5 characters, the contents at most 127, and
    // the terminator makes 133.
    char storage[192];
    bridge::Text request(storage, sizeof storage);
    request.Add("init ");
    request.Add(contents);
    char* reply = bridge::Ask(request.Get());
    if (reply == nullptr) return Fail(ERROR_GEN_FAILURE);

    const char* cursor = reply;
    unsigned long long session = 0;
    DWORD error = 0;
    BOOL result = FALSE;
    if (bridge::ReadWord(cursor, "ok") && bridge::ReadNumber(cursor, session)) {
        WINUSB_INTERFACE_HANDLE usb = NewInterface(session);
        if (usb != nullptr) *interfaceHandle = usb;
        result = usb != nullptr ? TRUE : Fail(ERROR_NOT_ENOUGH_MEMORY);
    } else {
        // The attempt to read "ok" and a number may have moved the cursor, so the failure is
        // parsed from the start of the reply.
        cursor = reply;
        if (ReadFailure(cursor, error)) {
            // A card that fails the call while handing out a handle all the same.
            if (bridge::ReadNumber(cursor, session)) {
                // An answer such as "fail 31 7" stores a handle for session 7 and still returns
                // FALSE with error 31. If no record can be made, the caller's handle variable
                // keeps its old value and the error stays the server's.
                WINUSB_INTERFACE_HANDLE usb = NewInterface(session);
                if (usb != nullptr) *interfaceHandle = usb;
            }
            result = Fail(error);
        } else {
            bridge::Complain("the card server's answer to init is malformed");
            result = Fail(ERROR_GEN_FAILURE);
        }
    }
    bridge::Release(reply);
    return result;
}

__declspec(dllexport) BOOL WINAPI WinUsb_Free(WINUSB_INTERFACE_HANDLE handle) {
    Interface* usb = InterfaceOf(handle);
    // The handle leaves the table before its memory is released, so a second free is caught here.
    if (usb == nullptr || !interfaces.Remove(usb)) {
        bridge::Complain("WinUsb_Free on a handle that is not held");
        return Fail(ERROR_INVALID_HANDLE);
    }
    char storage[64];
    bridge::Text request(storage, sizeof storage);
    request.Add("free ");
    request.AddNumber(usb->session);
    // The session number is already written into the request text, so the record can go before the
    // server is asked.
    bridge::Release(usb);
    char* reply = bridge::Ask(request.Get());
    const char* cursor = reply;
    BOOL ok = reply != nullptr && bridge::ReadWord(cursor, "ok");
    if (reply != nullptr && !ok) bridge::Complain("the card server refused to free a session");
    bridge::Release(reply);
    // The handle is gone whatever the server answered, so a refusal is only complained about and
    // the program sees success.
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI
    WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE handle, WINUSB_SETUP_PACKET setup, PUCHAR buffer, ULONG bufferLength,
                           PULONG lengthTransferred, LPOVERLAPPED overlapped) {
    // Cleared before the checks, so a rejected call reports no bytes moved.
    if (lengthTransferred != nullptr) *lengthTransferred = 0;
    Interface* usb = InterfaceOf(handle);
    if (usb == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (overlapped != nullptr) return Fail(ERROR_NOT_SUPPORTED);  // synchronous transfers only
    if (buffer == nullptr && bufferLength != 0) return Fail(ERROR_INVALID_PARAMETER);

    // The top bit of the request type gives the direction: 0xC0 reads from the card, 0x40 writes
    // to it.
    bool in = (setup.RequestType & 0x80) != 0;
    // The data stage is the smaller of the packet's length and the buffer: a length of 36 with a
    // 64-byte buffer moves at most 36 bytes.
    ULONG stage = buffer == nullptr ? 0 : (setup.Length < bufferLength ? setup.Length : bufferLength);
    // Each data byte takes two hex digits and 96 covers the rest, so 36 bytes need 168. The
    // packet's length field has 16 bits, which keeps the sum far within an int.
    int capacity = 96 + 2 * static_cast<int>(stage);
    char* storage = static_cast<char*>(bridge::Allocate(capacity));
    if (storage == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    bridge::Text request(storage, capacity);
    request.Add("control ");
    request.AddNumber(usb->session);
    request.Add(" ");
    request.AddHex(reinterpret_cast<const unsigned char*>(&setup), sizeof setup);
    request.Add(" ");
    // Outgoing data travels in this field and the number after it is 0. For a read the field is
    // empty and the number says how many bytes are wanted.
    request.AddHex(buffer, in ? 0 : stage);
    request.Add(" ");
    request.AddNumber(in ? stage : 0);
    char* reply = bridge::Ask(request.Get());
    bridge::Release(storage);
    if (reply == nullptr) return Fail(ERROR_GEN_FAILURE);

    const char* cursor = reply;
    DWORD error = 0;
    bool ok = bridge::ReadWord(cursor, "ok");
    bool shaped = ok || ReadFailure(cursor, error);
    unsigned long long moved = 0;
    unsigned long received = 0;
    unsigned char* into = in ? buffer : nullptr;
    // A failed transfer carries a byte count too, and data when reading, so both kinds of answer
    // go through the same parsing. Passing the stage as the limit keeps the data within the
    // caller's buffer.
    shaped = shaped && bridge::ReadNumber(cursor, moved) &&
             (into != nullptr ? bridge::ReadHex(cursor, into, stage, received) : true);
    bridge::Release(reply);
    if (!shaped) {
        bridge::Complain("the card server's answer to a transfer is malformed");
        return Fail(ERROR_GEN_FAILURE);
    }
    if (lengthTransferred != nullptr) *lengthTransferred = static_cast<ULONG>(moved);
    return ok ? TRUE : Fail(error);
}

__declspec(dllexport) BOOL WINAPI WinUsb_SetPipePolicy(WINUSB_INTERFACE_HANDLE handle, UCHAR pipeId, ULONG policyType,
                                                       ULONG valueLength, PVOID value) {
    Interface* usb = InterfaceOf(handle);
    if (usb == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // The timeout policy is a ULONG, hence exactly 4 bytes. The cap of 16 bytes, 32 hex digits,
    // keeps the request within its 128-character storage.
    if ((value == nullptr && valueLength != 0) || (policyType == PIPE_TRANSFER_TIMEOUT && valueLength != 4) ||
        valueLength > 16) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    char storage[128];
    bridge::Text request(storage, sizeof storage);
    request.Add("policy ");
    request.AddNumber(usb->session);
    request.Add(" ");
    request.AddNumber(pipeId);
    request.Add(" ");
    request.AddNumber(policyType);
    request.Add(" ");
    request.AddHex(static_cast<const unsigned char*>(value), valueLength);
    char* reply = bridge::Ask(request.Get());
    if (reply == nullptr) return Fail(ERROR_GEN_FAILURE);
    const char* cursor = reply;
    DWORD error = 0;
    bool ok = bridge::ReadWord(cursor, "ok");
    bool shaped = ok || ReadFailure(cursor, error);
    bridge::Release(reply);
    if (!shaped) {
        bridge::Complain("the card server's answer to a pipe policy is malformed");
        return Fail(ERROR_GEN_FAILURE);
    }
    return ok ? TRUE : Fail(error);
}

BOOL WINAPI DllEntry(HINSTANCE, DWORD, LPVOID) { return TRUE; }

}  // extern "C"
