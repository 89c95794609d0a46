// A value or the error that took its place, never both in one field: the
// value means something only when ok().
#pragma once

#include "platform/error_code.h"

template <typename Value>
struct Result {
    ErrorCode code;
    Value value;

    constexpr bool ok() const { return code == ErrorCode::Ok; }
};
