#pragma once
// How long the native tests wait before they call a condition missed. Every wait ceiling is written for an
// ordinary machine and multiplied by QV_TEST_TIME_SCALE (default 3; e.g. 10 on a slow, shared machine), the
// one setting of all the tests' waits (web/tests/time-scale.mjs, cmake/TestTimeScale.cmake). Waits end as
// soon as their condition holds, so a large scale costs time only when a test fails.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

namespace platform::testing {

inline double time_scale() {
  const char* raw = std::getenv("QV_TEST_TIME_SCALE");
  if (raw == nullptr || *raw == '\0') return 3.0;
  char* end = nullptr;
  const double value = std::strtod(raw, &end);
  return (end != raw && *end == '\0' && std::isfinite(value) && value > 0) ? value : 3.0;
}

// A wait ceiling of `ordinary` on an ordinary machine, scaled for this one.
inline std::chrono::milliseconds ceiling(std::chrono::milliseconds ordinary) {
  return std::chrono::milliseconds(
      static_cast<long long>(std::ceil(static_cast<double>(ordinary.count()) * time_scale())));
}

// Polls `holds` every `every` until it answers true (then true) or the scaled ceiling passes (then false).
inline bool wait_until(const std::function<bool()>& holds, std::chrono::milliseconds ordinary,
                       std::chrono::milliseconds every = std::chrono::milliseconds(100)) {
  const auto end = std::chrono::steady_clock::now() + ceiling(ordinary);
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(every);
  }
}

}  // namespace platform::testing
