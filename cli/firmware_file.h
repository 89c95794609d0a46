// The --file of an update, read whole before any card is looked at.
#pragma once

#include "update/image_file.h"

// False, having said on stderr what stood in the way (no such file, no
// permission, a folder or a pipe rather than a file, too large, ...).
bool ReadFirmwareFile(const char16_t* path, ImageFile* file);
