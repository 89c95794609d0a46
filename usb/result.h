// A value or the error that took its place (defined with the platform).
#pragma once

#include "platform/result.h"
