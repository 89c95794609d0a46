// The mvpk command line, apart from main so that tests can run it in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Exit codes: 0 done (inspect: the image would be accepted), 1 inspect: the
// image would be rejected, 2 bad arguments or a file that cannot be read or written.
enum class MvpkExit : int { ExitOk = 0, ExitRejected = 1, ExitUsage = 2 };

MvpkExit RunMvpk(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
