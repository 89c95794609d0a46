// A fuzzer's bytes read as a few choices followed by the data itself, and
// copies of that data in storage of exactly the size asked for, so that
// AddressSanitizer sees the first byte read or written beyond it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace fuzz {

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // The next byte, or 0 once the input is used up.
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Unit() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    // A choice in 0..count-1 (count at most 65,536).
    uint32_t Below(uint32_t count) { return count == 0 ? 0 : Unit() % count; }

    size_t Left() const { return size_ - at_; }
    std::vector<uint8_t> Take(size_t count) {
        if (count > Left()) count = Left();
        std::vector<uint8_t> taken(data_ + at_, data_ + at_ + count);
        at_ += count;
        return taken;
    }
    std::vector<uint8_t> Rest() { return Take(Left()); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Heap storage of exactly `count` elements (a zero-length one included), so
// that any access past the end is an AddressSanitizer report.
template <typename T>
std::unique_ptr<T[]> ExactStorage(size_t count) {
    return std::unique_ptr<T[]>(new T[count]);
}

// Little-endian units from pairs of bytes; an odd last byte is dropped.
inline std::vector<char16_t> UnitsOf(const std::vector<uint8_t>& bytes) {
    std::vector<char16_t> units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    return units;
}

}  // namespace fuzz
