// A byte buffer for plain content that grows without zero-filling (every
// byte handed out is written before it is read) and wipes what it held.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "zeft/secure.hpp"

namespace zeft::detail {

class RawBuffer {
 public:
  RawBuffer() = default;
  RawBuffer(const RawBuffer&) = delete;
  RawBuffer& operator=(const RawBuffer&) = delete;
  ~RawBuffer() { wipe(); }

  // Room for n bytes; the content of a smaller earlier buffer is wiped.
  std::span<std::uint8_t> take(std::size_t n) {
    if (n > capacity_) {
      wipe();
      data_.reset();
      capacity_ = 0;
      data_.reset(new std::uint8_t[n]);
      capacity_ = n;
    }
    used_ = std::max(used_, n);
    return {data_.get(), n};
  }
  // Exchanges what two buffers hold, content and wiping duty alike.
  friend void swap(RawBuffer& a, RawBuffer& b) noexcept {
    std::swap(a.data_, b.data_);
    std::swap(a.capacity_, b.capacity_);
    std::swap(a.used_, b.used_);
  }
  // Zeroes every byte handed out since the last wipe.
  void wipe() {
    if (used_ != 0) secure_zero(data_.get(), used_);
    used_ = 0;
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

}  // namespace zeft::detail
