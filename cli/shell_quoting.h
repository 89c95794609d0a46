// A value written into a command line so that a shell gives the program
// exactly that argument back: the two ways a command that a person pastes
// is split. Both are here, portable, so that each can be tested on any
// build; cli/pasted_command.h is the one this platform's mvupdate uses.
#pragma once

#include "text/text_types.h"

// In POSIX single quotes, which a POSIX shell (sh, bash, dash, zsh) takes
// whole, with nothing expanded: 'a b', and a quote in the value written as
// '\'' (the quotes closed, an escaped quote, the quotes opened again). A
// value holding a character the terminal would not show as itself (a
// control, a mark that reorders or hides text, a byte of a name that is no
// UTF-8) is written as $'...' with that character as \xHH escapes instead,
// so that what a person copies off the screen is what was printed.
void AppendPosixQuoted(ByteBuffer& line, const char16_t* value);

// In double quotes as CommandLineToArgvW splits a Windows command line:
// backslashes stay as they are except before a quote (the value's own, or
// the closing one), where each is doubled, and a quote of the value is
// escaped with a backslash.
void AppendWindowsQuoted(ByteBuffer& line, const char16_t* value);

// True when AppendWindowsQuoted's form, pasted into cmd or into PowerShell,
// reaches the program as exactly this value. Inside double quotes both take
// most characters as they are (blanks, & | < > ^ ; , ' ( ) { } # @), but
// not these, for which no one quoting serves both shells:
// - % (cmd expands %NAME% inside quotes too, and has no escape for it on an
//   interactive line) and ! (cmd expands !NAME! where delayed expansion is on);
// - $ and ` (PowerShell expands and escapes inside double quotes), and the
//   typographic double quotes U+201C to U+201E, which PowerShell reads as ";
// - " itself (cmd turns its own quoting on and off at each, escaped or not);
// - a backslash at the end (cmd passes "C:\dir\\" as written, which the
//   program reads as one backslash; PowerShell passes both);
// - control characters (a line break ends the pasted line), a surrogate
//   without its other half (no text on the screen shows it), and an empty
//   value (PowerShell drops an empty argument).
bool WindowsShellsKeep(const char16_t* value);
