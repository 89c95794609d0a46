/*
 * Reads the image named by --file and, when that fails, puts the reason into one line on stderr.
 * The line goes through WriteFailure, so it can also become the first error kept for a JSON
 * document.
 */
#include "cli/firmware_file.h"

#include "cli/command_errors.h"
#include "cli/line_text.h"
#include "text/unicode.h"

namespace {

void AppendReason(ByteBuffer& line, ImageFileError error) {
    switch (error) {
        // None shares the general wording because `why` starts as None in ReadFirmwareFile: a
        // failure that set no reason still ends in a whole sentence.
        case ImageFileError::None:
        case ImageFileError::Unreadable:
            AppendAscii(line, "it cannot be read");
            return;
        case ImageFileError::NotFound:
            AppendAscii(line, "there is no such file");
            return;
        case ImageFileError::AccessDenied:
            AppendAscii(line, "no permission to read it");
            return;
        case ImageFileError::Folder:
            AppendAscii(line, "it is a folder, not a file");
            return;
        case ImageFileError::NotRegularFile:
            AppendAscii(line, "it is not a regular file (a pipe or a device)");
            return;
        case ImageFileError::TooLarge:
            AppendAscii(line, "it is larger than ");
            AppendNumber(line, MaxImageFileSize);
            AppendAscii(line, " bytes, the most a firmware image can be");
            return;
        case ImageFileError::OutOfMemory:
            AppendAscii(line, "out of memory");
            return;
    }
}

}  // namespace

bool ReadFirmwareFile(const char16_t* path, ImageFile* file) {
    ImageFileError why = ImageFileError::None;
    if (ReadImageFile(path, file, &why)) return true;
    uint8_t storage[LineCapacity];
    ByteBuffer line = BufferOver(storage);
    AppendAscii(line, "cannot read the firmware file '");
    AppendShownText(line, path);
    AppendAscii(line, "': ");
    // A lone surrogate has no UTF-8 form, so the name itself explains the failure. This is tried
    // only for the unspecific Unreadable; AccessDenied, for one, keeps its own words whatever the
    // name holds.
    if (why == ImageFileError::Unreadable && HoldsLoneSurrogate(path)) {
        AppendAscii(line, "its name is not UTF-8 text");
    } else {
        AppendReason(line, why);
    }
    WriteFailure(line);
    return false;
}
