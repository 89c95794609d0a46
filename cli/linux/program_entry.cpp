// mvupdate's start on Linux. The command line comes through the seam
// (/proc/self/cmdline), as on Windows through GetCommandLineW.
#include <signal.h>

#include "cli/cli_main.h"
#include "cli/linux/udev_advice.h"
#include "cli/plugged_cards.h"

int main() {
    // Output piped into a program that has quit must not end an update half
    // way: the write fails and the cards are finished all the same.
    ::signal(SIGPIPE, SIG_IGN);
    accessAdvice = WriteUdevAdvice;
    noCardMessage = LinuxNoCardMessage;
    return static_cast<int>(CliMain());
}
