// What the Linux tests' preload libraries share: the next definition of a
// call they wrap, and the mode argument an open carries only sometimes.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>

namespace preload {

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// open's third argument is read only when the flags say there is one.
inline mode_t ModeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace preload
