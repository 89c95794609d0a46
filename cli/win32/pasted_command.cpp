// On Windows a pasted command goes to cmd or to PowerShell, and the program
// splits it with CommandLineToArgvW. No one quoting keeps every value from
// both shells: a value with a character either would change is shown on a
// line of its own rather than in a command that would run something else
// (cli/shell_quoting.h says which characters, and why).
#include "cli/pasted_command.h"

#include "cli/shell_quoting.h"

bool PastesWhole(const char16_t* value) { return WindowsShellsKeep(value); }

void AppendPastedValue(ByteBuffer& line, const char16_t* value) { AppendWindowsQuoted(line, value); }
