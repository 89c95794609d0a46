// The program's end, from window_program.h: all the Linux programs use of it.
#include <unistd.h>

#include "platform/window_program.h"

namespace platform {

// At once, as ExitProcess ends every thread: nothing is buffered in the
// process, and a card's transfer in flight is cancelled with its descriptor.
void ExitProcess(uint32_t exitCode) { ::_exit(static_cast<int>(exitCode)); }

}  // namespace platform
