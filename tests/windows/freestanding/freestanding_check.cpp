// Entry point of the freestanding link check: the product libraries are
// linked in whole; this only has to exist and end the process.
#include <windows.h>

extern "C" void CheckEntry() { ExitProcess(0); }
