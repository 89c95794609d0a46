// The emulated console of a console program: its command line, where its
// standard output and error go (a console or a redirection), what was
// written there, and Ctrl+C.
//
// Left out: reading standard input (its handle exists, nothing reads it),
// setting console modes, colours and attributes, and code pages: what
// WriteConsoleW writes is kept as UTF-8, a redirection keeps the bytes as
// written.
#pragma once

#include <string>
#include <vector>

namespace emulator {

// What GetCommandLineW gives (by default "mvupdate.exe").
void SetCommandLine(const std::u16string& commandLine);

// Standard output and error both go to one console (true) or are each
// redirected to a file of their own (false, the default).
void SetConsoleAttached(bool attached);
void SetConsoleWidth(int width);  // 80 columns by default

// Everything written to each, as UTF-8: the bytes of a redirection, or the
// console's text as it was written (carriage returns and all).
std::string StandardOutput();
std::string StandardError();

// The console's screen as it stands: one string per row, trailing blanks
// removed, up to the last row written. Cursor moves rewrite rows in place.
std::vector<std::string> ConsoleScreen();

// Runs the installed console handlers, the last one added first, on the
// caller's thread, until one of them says it handled the event. False when
// none did (the process would then end).
bool SendConsoleEvent(uint32_t event);

// Also copies what is written to the test process's own standard output and
// error, for a death test that reads them after the program has ended.
void EchoStandardStreams(bool echo);

// LocalFree calls still owed for CommandLineToArgvW blocks.
size_t ArgumentBlocksHeld();

}  // namespace emulator
