// The program's failure numbers, for the core: defined with the platform,
// whose ports produce them.
#pragma once

#include "platform/error_code.h"
