// What mvupdate tells a Linux user whose card it may not open.
#pragma once

// Names the card, the udev rule that gives the person at the desk access to
// the cards, and how to install it.
void WriteUdevAdvice(const char16_t* path);
