// Counts the bytes held through operator new, so tests can check how much a
// call holds at its peak (the test programs that link it replace the global
// operator new and delete).
#pragma once

#include <cstddef>

namespace zeft::test {

class AllocationMeter {
 public:
  AllocationMeter();  // the peak starts at what is held now
  // Most bytes held at once since the meter started, above what was held then.
  std::size_t peak_above_start() const;

 private:
  std::size_t start_;
};

}  // namespace zeft::test
