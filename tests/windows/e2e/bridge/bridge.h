// What the test-double setupapi.dll and winusb.dll share: the way to the card
// server (a native process on 127.0.0.1 whose port is in the environment
// variable MV_CARD_SERVER), a table of the handles they gave out, and a few
// text helpers. No C runtime: the DLLs use only what Wine itself provides
// (kernel32 and ws2_32).
#pragma once

#include <windows.h>

namespace bridge {

// Sends one request line (no line feed) and reads the whole reply, which the
// server ends by closing the connection. The reply is zero-terminated; it is
// a buffer from the process heap that the caller releases with Release.
// None, with a complaint on stderr, when the server cannot be reached.
char* Ask(const char* request);
void Release(void* memory);

// A line on stderr, so that the test sees every misuse and every lost server.
void Complain(const char* what);

// Handles given out by one DLL: a pointer is accepted only while it is in the
// table, so a handle that was never given or was already released is refused
// (ERROR_INVALID_HANDLE) rather than read.
class HandleTable {
  public:
    bool Add(void* handle);
    bool Holds(void* handle);
    bool Remove(void* handle);

  private:
    static constexpr int Capacity = 256;
    SRWLOCK lock;
    void* handles[Capacity];
};

// A bounded text being built; stays zero-terminated, drops what does not fit
// and remembers that it did.
class Text {
  public:
    Text(char* storage, int capacity);
    void Add(const char* text);
    void AddNumber(unsigned long long value);
    void AddHex(const unsigned char* bytes, unsigned long count);  // "-" for none
    const char* Get() const { return storage; }
    bool Complete() const { return !overflowed; }

  private:
    char* storage;
    int capacity;
    int length = 0;
    bool overflowed = false;
};

// Readers over a reply: each skips leading blanks, reads one word and moves on.
bool ReadWord(const char*& cursor, const char* word);  // the next word is exactly this
bool ReadNumber(const char*& cursor, unsigned long long& value);
// Hex digits (or "-") into out; false when more than capacity bytes or not hex.
bool ReadHex(const char*& cursor, unsigned char* out, unsigned long capacity, unsigned long& count);
// The rest of the current line, up to but not including the line feed.
const char* ReadLine(const char*& cursor, int& length);

void* Allocate(SIZE_T bytes);
int Length(const char* text);

}  // namespace bridge
