// Loads the catalogue from the images bound into this exe, through the real
// resource calls, and prints what it holds: one line per entry, then the
// newest image for the card types 0 to 11. Its own entry point, no C runtime.
#include <windows.h>

#include "firmware/catalogue.h"

namespace {

HANDLE output;

void Write(const char* text) {
    DWORD written = 0;
    WriteFile(output, text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
}

// Unsigned, in decimal, or in hexadecimal with at least `digits` digits.
void WriteNumber(uint32_t value, uint32_t base = 10, int digits = 1) {
    char text[16];
    int length = 0;
    do {
        text[length++] = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (value != 0 || length < digits);
    char reversed[16];
    for (int i = 0; i < length; ++i) reversed[i] = text[length - 1 - i];
    reversed[length] = 0;
    Write(reversed);
}

void WriteVersion(uint16_t version) {
    Write("0x");
    WriteNumber(version, 16, 4);
}

}  // namespace

extern "C" void CatalogueCheckEntry() {
    output = GetStdHandle(STD_OUTPUT_HANDLE);
    LoadCatalogue();
    uint32_t faults = 0;
    for (uint32_t i = 0; i < firmwareCatalogue.count; ++i) {
        const CatalogueEntry& entry = firmwareCatalogue.items[i];
        Write("entry ");
        WriteNumber(i + 1);
        Write(": type ");
        WriteNumber(entry.cardType);
        Write(" version ");
        WriteVersion(entry.version);
        Write(" size ");
        WriteNumber(entry.size);
        // The entry points at the resource's own bytes, header first.
        bool header = entry.data[0] == 'm' && entry.data[1] == 'v' && entry.data[2] == 'p' && entry.data[3] == 'k';
        if (!header) ++faults;
        Write(header ? "\n" : " NO HEADER AT ITS DATA\n");
    }
    Write("count ");
    WriteNumber(firmwareCatalogue.count);
    Write("\n");
    for (uint32_t type = 0; type <= 11; ++type) {
        Write("newest for type ");
        WriteNumber(type);
        const CatalogueEntry* newest = FindNewestImage(static_cast<CardType>(type));
        if (newest == nullptr) {
            Write(": none\n");
            continue;
        }
        Write(": entry ");
        WriteNumber(static_cast<uint32_t>(newest - firmwareCatalogue.items) + 1);
        Write(" version ");
        WriteVersion(newest->version);
        Write("\n");
    }
    ReleaseCatalogue();
    ExitProcess(faults == 0 ? 0 : 1);
}
