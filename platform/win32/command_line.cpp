// The command line over the real Win32 calls; nothing more than the call.
#include "platform/command_line.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

namespace platform {

const char16_t* GetCommandLineW() { return reinterpret_cast<const char16_t*>(::GetCommandLineW()); }

char16_t** CommandLineToArgvW(const char16_t* commandLine, int32_t* count) {
    int argumentCount = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(reinterpret_cast<LPCWSTR>(commandLine), &argumentCount);
    *count = argumentCount;
    return reinterpret_cast<char16_t**>(arguments);
}

void* LocalFree(void* memory) { return ::LocalFree(memory); }

}  // namespace platform
