// What pressing "Update Firmware" does: pick the image and start the worker.
#pragma once

// Runs on the user-interface thread for every command the button sends.
void UpdateCommand();
