// Bit operators for a scoped enum whose values are flags. The enum opts in by
// specialising IsFlagEnum to true; no other enum gets them.
#pragma once

#include <type_traits>

template <typename Flags>
inline constexpr bool IsFlagEnum = false;

template <typename Flags>
using FlagBits = std::enable_if_t<IsFlagEnum<Flags>, std::underlying_type_t<Flags>>;

template <typename Flags, typename Bits = FlagBits<Flags>>
constexpr Flags operator|(Flags a, Flags b) {
    return static_cast<Flags>(static_cast<Bits>(a) | static_cast<Bits>(b));
}

template <typename Flags, typename Bits = FlagBits<Flags>>
constexpr Flags operator&(Flags a, Flags b) {
    return static_cast<Flags>(static_cast<Bits>(a) & static_cast<Bits>(b));
}

template <typename Flags, typename Bits = FlagBits<Flags>>
constexpr Flags operator~(Flags a) {
    return static_cast<Flags>(~static_cast<Bits>(a));
}

template <typename Flags, typename Bits = FlagBits<Flags>>
constexpr Flags& operator|=(Flags& a, Flags b) {
    return a = a | b;
}

// Whether `set` has any of the flags in `wanted`.
template <typename Flags, typename Bits = FlagBits<Flags>>
constexpr bool HasAny(Flags set, Flags wanted) {
    return (set & wanted) != Flags{};
}
