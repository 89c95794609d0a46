// Whether Alt is down: the press of the button and the file it may ask for
// both look, each at its own moment.
#pragma once

// True while the Alt key is down (any bit of its key state but the toggle bit).
bool AltHeld();
