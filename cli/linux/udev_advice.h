// What mvupdate tells a Linux user whose card it may not open.
#pragma once

// Names the card, the udev rule that gives the person at the desk access to
// the cards, and how to install it.
void WriteUdevAdvice(const char16_t* path);

// "No card found" on Linux: a card that is plugged in is listed whether or
// not it may be opened, so what is left to check is the card and its cable;
// the udev rule is named for a card that is listed as not usable.
extern const char LinuxNoCardMessage[];

// A card that came back from its restart and could not be opened: on Linux
// the new device node is made by udev, and without the rule it is root's.
extern const char LinuxAccessLostAdvice[];
