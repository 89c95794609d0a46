// Waiting for a thread to end: only mvupdate waits for its threads (the
// window's worker ends by itself). In a file of its own, so that the window's
// exe, which never calls it, does not import it: the linker drops an unused
// function but keeps the import its object file asked for.
#include "platform/kernel.h"

#include <windows.h>

namespace platform {

uint32_t WaitForSingleObject(Handle handle, uint32_t milliseconds) {
    return ::WaitForSingleObject(handle, milliseconds);
}

}  // namespace platform
