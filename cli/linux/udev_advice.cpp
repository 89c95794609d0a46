#include "cli/linux/udev_advice.h"

#include "cli/console_output.h"
#include "cli/line_text.h"

const char LinuxNoCardMessage[] =
    "no card found; plug one in (and check its cable, and the udev rule: see mvupdate(1)) and try again";

const char LinuxAccessLostAdvice[] =
    "permission to open the card was lost when it restarted: check the udev rule (see mvupdate(1))";

void WriteUdevAdvice(const char16_t* path) {
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    AppendAscii(line, "mvupdate: no permission to open the card at ");
    AppendUtf16(line, path);
    WriteLine(Stream::ErrorStream, line);
    // The rule, not root: a firmware tool run as root for want of a rule
    // would have to be run so every time. The rule is what the package
    // installs; the udevadm calls apply it to the cards already plugged in.
    Write(Stream::ErrorStream,
          ByteLiteral("The udev rule for Morvane cards gives the person at this machine access to them. The\n"
                      "morvane-updater package installs it as /usr/lib/udev/rules.d/70-morvane-cards.rules;\n"
                      "without the package, put this line into that file:\n"
                      "    SUBSYSTEM==\"usb\", ATTR{idVendor}==\"0483\", ATTR{idProduct}==\"a2a1\", TAG+=\"uaccess\"\n"
                      "then run 'sudo udevadm control --reload-rules && sudo udevadm trigger' and plug the card in\n"
                      "again. The rule is for whoever sits at the machine; logged in from elsewhere, see FILES in\n"
                      "mvupdate(1).\n"));
}
