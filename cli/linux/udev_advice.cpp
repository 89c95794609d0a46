#include "cli/linux/udev_advice.h"

#include "cli/console_output.h"
#include "cli/line_text.h"

void WriteUdevAdvice(const char16_t* path) {
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    AppendAscii(line, "mvupdate: no permission to open the card at ");
    AppendUtf16(line, path);
    WriteLine(ErrorStream, line);
    // The rule, not root: a firmware tool run as root for want of a rule
    // would have to be run so every time. The rule is what the package
    // installs; the udevadm calls apply it to the cards already plugged in.
    Write(ErrorStream,
          ByteLiteral("The udev rule for Morvane cards lets the person at this machine open them. It comes with the\n"
                      "morvane-updater package, as /usr/lib/udev/rules.d/70-morvane-cards.rules; to install it alone:\n"
                      "    sudo install -m 644 70-morvane-cards.rules /usr/lib/udev/rules.d/\n"
                      "    sudo udevadm control --reload-rules && sudo udevadm trigger\n"
                      "then plug the card in again. The rule gives access to whoever sits at the machine; logged in\n"
                      "from elsewhere, add yourself to a group the rule names with GROUP= and MODE=\"0660\".\n"));
}
