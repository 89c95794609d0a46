// On Linux a pasted command goes to a POSIX shell, whose single quotes take
// any value whole: every value pastes.
#include "cli/pasted_command.h"

#include "cli/shell_quoting.h"

bool PastesWhole(const char16_t*) { return true; }

void AppendPastedValue(ByteBuffer& line, const char16_t* value) { AppendPosixQuoted(line, value); }
