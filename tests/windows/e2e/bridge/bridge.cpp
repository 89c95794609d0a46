/*
 * Carries one-line requests to a server on the loopback address, one TCP connection per request,
 * and hands each reply back as a heap buffer. Ask finds the port, starts Winsock on first use and
 * lends a socket to Exchange, which sends, receives and trims. The Read functions then walk a
 * cursor through such text, moving it past a word only when the word was accepted. HandleTable
 * takes its own lock in each method, so threads can share one table.
 */
#include "tests/windows/e2e/bridge/bridge.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace bridge {

namespace {

constexpr int MaxReply = 1 << 18;  // an in-stage of 0xFFFF bytes is 131,070 hex digits

unsigned short ServerPort() {
    char value[64];
    DWORD length = GetEnvironmentVariableA("MV_CARD_SERVER", value, sizeof value);
    // For a value that does not fit, the call returns the size needed and the buffer can't be
    // used.
    if (length == 0 || length >= sizeof value) return 0;
    const char* at = value;
    for (const char* c = value; *c != 0; ++c) {
        if (*c == ':') at = c + 1;
    }
    unsigned long port = 0;
    for (; *at >= '0' && *at <= '9'; ++at) port = port * 10 + static_cast<unsigned long>(*at - '0');
    return *at == 0 && port > 0 && port < 65536 ? static_cast<unsigned short>(port) : 0;
}

// send may take only part of the data, so the rest is offered again until nothing is left.
bool SendAll(SOCKET s, const char* data, int length) {
    while (length > 0) {
        int sent = send(s, data, length, 0);
        if (sent <= 0) return false;
        data += sent;
        length -= sent;
    }
    return true;
}

// Winsock is started once for the process and never cleaned up. Started and
// cleaned up around each request, from several threads at once (mvupdate
// asks its cards side by side), requests under Wine lost their sockets now
// and then and the card server "did not answer".
INIT_ONCE winsockStarted = INIT_ONCE_STATIC_INIT;

// Returning FALSE leaves the INIT_ONCE unset, so the next Ask tries again.
BOOL CALLBACK StartWinsock(PINIT_ONCE, PVOID, PVOID*) {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

// The socket stays the caller's to close on every path; a returned reply is the caller's to
// release.
char* Exchange(SOCKET s, unsigned short port, const char* request) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return nullptr;
    if (!SendAll(s, request, Length(request)) || !SendAll(s, "\n", 1)) return nullptr;
    char* reply = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, MaxReply + 1));
    if (reply == nullptr) return nullptr;
    int length = 0;
    for (;;) {
        // recv gives 0 once the server has closed its side, which marks the end of the reply.
        int got = recv(s, reply + length, MaxReply - length, 0);
        if (got <= 0) break;
        length += got;
        if (length == MaxReply) break;
    }
    // The one byte allocated beyond MaxReply keeps room for this zero.
    reply[length] = 0;
    while (length > 0 && reply[length - 1] == '\n') reply[--length] = 0;
    // A reply of nothing but line feeds counts as none, so callers get either null or non-empty
    // text.
    if (length == 0) {
        Release(reply);
        return nullptr;
    }
    return reply;
}

}  // namespace

void* Allocate(SIZE_T bytes) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes); }
void Release(void* memory) {
    if (memory != nullptr) HeapFree(GetProcessHeap(), 0, memory);
}

int Length(const char* text) {
    int length = 0;
    while (text[length] != 0) ++length;
    return length;
}

void Complain(const char* what) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(err, "mv-bridge: ", 11, &written, nullptr);
    WriteFile(err, what, static_cast<DWORD>(Length(what)), &written, nullptr);
    WriteFile(err, "\n", 1, &written, nullptr);
}

char* Ask(const char* request) {
    unsigned short port = ServerPort();
    if (port == 0) {
        Complain("MV_CARD_SERVER does not name the card server's port");
        return nullptr;
    }
    if (!InitOnceExecuteOnce(&winsockStarted, StartWinsock, nullptr, nullptr)) {
        Complain("WSAStartup failed");
        return nullptr;
    }
    char* reply = nullptr;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET) {
        reply = Exchange(s, port, request);
        closesocket(s);
    }
    // Also reached when no socket could be made, since reply is still null then.
    if (reply == nullptr) Complain("the card server did not answer");
    return reply;
}

// --- HandleTable ------------------------------------------------------------------

bool HandleTable::Add(void* handle) {
    // The class has no constructor, so a table needs zeroed storage, such as a static: zero is
    // both an unlocked SRWLOCK and a row of free slots.
    AcquireSRWLockExclusive(&lock);
    bool added = false;
    for (int i = 0; i < Capacity && !added; ++i) {
        if (handles[i] == nullptr) {
            handles[i] = handle;
            added = true;
        }
    }
    ReleaseSRWLockExclusive(&lock);
    // Written after the lock is released, so a slow stderr holds up no other thread.
    if (!added) Complain("more handles held at once than the test double keeps");
    return added;
}

bool HandleTable::Holds(void* handle) {
    // Free slots hold null, so a null handle would otherwise be found in one.
    if (handle == nullptr) return false;
    AcquireSRWLockExclusive(&lock);
    bool found = false;
    for (int i = 0; i < Capacity && !found; ++i) found = handles[i] == handle;
    ReleaseSRWLockExclusive(&lock);
    return found;
}

// Finding and clearing happen under one lock, so when two threads remove a handle that was added
// once, just one gets true.
bool HandleTable::Remove(void* handle) {
    if (handle == nullptr) return false;
    AcquireSRWLockExclusive(&lock);
    bool found = false;
    for (int i = 0; i < Capacity && !found; ++i) {
        if (handles[i] == handle) {
            handles[i] = nullptr;
            found = true;
        }
    }
    ReleaseSRWLockExclusive(&lock);
    return found;
}

// --- Text ---------------------------------------------------------------------------

Text::Text(char* storage, int capacity) : storage(storage), capacity(capacity) { storage[0] = 0; }

void Text::Add(const char* text) {
    for (; *text != 0; ++text) {
        // Keeps one place for the zero: a capacity of 4 holds "abc" and the next character sets
        // overflowed.
        if (length + 1 >= capacity) {
            overflowed = true;
            break;
        }
        storage[length++] = *text;
    }
    storage[length] = 0;
}

void Text::AddNumber(unsigned long long value) {
    // The largest 64-bit value has 20 digits, which fit with the zero. They are filled in from the
    // end, lowest digit first.
    char digits[24];
    int at = 23;
    digits[at] = 0;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    Add(digits + at);
}

void Text::AddHex(const unsigned char* bytes, unsigned long count) {
    if (count == 0) {
        // Keeps a word in the text for empty data, which ReadHex turns back into a count of 0.
        Add("-");
        return;
    }
    static const char digits[] = "0123456789abcdef";
    char pair[3] = {0, 0, 0};
    for (unsigned long i = 0; i < count; ++i) {
        pair[0] = digits[bytes[i] >> 4];
        pair[1] = digits[bytes[i] & 15];
        Add(pair);
    }
}

// --- Reading replies ------------------------------------------------------------------

namespace {

void SkipBlanks(const char*& cursor) {
    while (*cursor == ' ') ++cursor;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A line feed ends a word but SkipBlanks does not pass it, so the word readers stay within their
// line.
bool AtWordEnd(char c) { return c == 0 || c == ' ' || c == '\n'; }

}  // namespace

// After a mismatch the cursor is still at the word, so another can be tried. "ok" does not match
// "okay".
bool ReadWord(const char*& cursor, const char* word) {
    SkipBlanks(cursor);
    const char* at = cursor;
    for (; *word != 0; ++word, ++at) {
        if (*at != *word) return false;
    }
    if (!AtWordEnd(*at)) return false;
    cursor = at;
    return true;
}

bool ReadNumber(const char*& cursor, unsigned long long& value) {
    SkipBlanks(cursor);
    const char* at = cursor;
    value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) value = value * 10 + static_cast<unsigned long long>(*at - '0');
    // Refuses an empty word and one like "12x"; value has been overwritten by then, but the cursor
    // has not passed the word.
    if (at == cursor || !AtWordEnd(*at)) return false;
    cursor = at;
    return true;
}

// "0aF5" gives the bytes 0x0A and 0xF5 and a count of 2. After false, out and count may hold the
// bytes read so far.
bool ReadHex(const char*& cursor, unsigned char* out, unsigned long capacity, unsigned long& count) {
    SkipBlanks(cursor);
    count = 0;
    if (cursor[0] == '-' && AtWordEnd(cursor[1])) {
        ++cursor;
        return true;
    }
    const char* at = cursor;
    for (; !AtWordEnd(at[0]); at += 2) {
        // With an odd number of digits, at[1] is the word's end and gives -1, so the loop stops
        // before stepping over the terminator.
        int high = HexValue(at[0]), low = HexValue(at[1]);
        if (high < 0 || low < 0 || count == capacity) return false;
        out[count++] = static_cast<unsigned char>(high << 4 | low);
    }
    cursor = at;
    return true;
}

// The line is not zero-terminated at its end; length bounds it. At the end of the text the length
// is 0 and the cursor stays put, so test *cursor to tell that from a blank line.
const char* ReadLine(const char*& cursor, int& length) {
    const char* line = cursor;
    length = 0;
    while (line[length] != 0 && line[length] != '\n') ++length;
    cursor = line[length] == '\n' ? line + length + 1 : line + length;
    return line;
}

}  // namespace bridge
