// mvupdate's start on Linux: the arguments as the kernel hands them over.
#include <signal.h>

#include "cli/card_lines.h"
#include "cli/cli_main.h"
#include "cli/console_output.h"
#include "cli/linux/program_arguments.h"
#include "cli/linux/udev_advice.h"
#include "cli/plugged_cards.h"

int main(int argc, char** argv) {
    // Output piped into a program that has quit must not end an update half
    // way: the write fails and the cards are finished all the same.
    ::signal(SIGPIPE, SIG_IGN);
    accessAdvice = WriteUdevAdvice;
    noCardMessage = LinuxNoCardMessage;
    accessLostAdvice = LinuxAccessLostAdvice;
    char16_t* const* arguments = nullptr;
    if (!ConvertArguments(argc, argv, &arguments)) {
        OpenStreams();
        Write(Stream::ErrorStream, ByteLiteral("mvupdate: the command line is too long\n"));
        return static_cast<int>(ExitCode::ExitUsage);
    }
    return static_cast<int>(CliMain(argc, arguments));
}
