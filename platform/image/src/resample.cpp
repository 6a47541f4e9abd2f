// Separable three-lobe Lanczos resampling. When shrinking, the kernel is
// widened by the scale factor so every source pixel contributes.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/image.hpp"

namespace platform::image {
namespace {

constexpr double kLobes = 3.0;

double sinc(double x) {
  // The limit at zero is 1; dividing would give 0/0 for a sample exactly on the centre.
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) { return std::abs(x) < kLobes ? sinc(x) * sinc(x / kLobes) : 0.0; }

// The source pixels that feed one output pixel: a contiguous run from first, with one weight for
// each.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// Builds the weights for one axis, so a resize needs one call for columns and one for rows. Both
// sizes must be non-zero: in_size - 1 would wrap and the ratio would divide by zero.
std::vector<Taps> compute_taps(std::uint32_t in_size, std::uint32_t out_size) {
  const double ratio = static_cast<double>(in_size) / out_size;
  const double scale = std::max(ratio, 1.0);
  const double support = kLobes * scale;
  std::vector<Taps> taps(out_size);
  for (std::uint32_t i = 0; i < out_size; ++i) {
    // Pixel centres lie at half positions. Going from 1000 to 16, the ratio is 62.5, so output 0
    // is centred on 31.25 and reaches 187.5 to either side.
    const double centre = (i + 0.5) * ratio;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    // The run is cut off at the image border; in that example it starts at 0 instead of -157.
    const std::int64_t first = std::clamp<std::int64_t>(lo, 0, in_size - 1);
    const std::int64_t last = std::clamp<std::int64_t>(hi, 0, in_size - 1);
    Taps& t = taps[i];
    t.first = static_cast<std::uint32_t>(first);
    double sum = 0.0;
    std::vector<double> w;
    for (std::int64_t j = first; j <= last; ++j) {
      const double value = lanczos3((static_cast<double>(j) + 0.5 - centre) / scale);
      w.push_back(value);
      sum += value;
    }
    if (sum == 0.0) sum = 1.0;
    t.weights.reserve(w.size());
    // Dividing by the sum makes the weights add up to 1, which keeps flat areas flat even where
    // the border cut the run short.
    for (double value : w) t.weights.push_back(static_cast<float>(value / sum));
  }
  return taps;
}

}  // namespace

std::expected<Image, std::string> resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height) {
  const std::size_t ch = image.channels;
  if (ch < 1 || ch > 4 || image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * ch) {
    return std::unexpected(std::string("invalid source image"));
  }
  if (width == 0 || height == 0) return std::unexpected(std::string("invalid target size"));

  // Horizontal pass into floats (source rows x target columns), then vertical.
  const auto htaps = compute_taps(image.width, width);
  // Floats keep the negative and above-255 values of the first pass, so rounding and clamping
  // happen once, at the end.
  std::vector<float> mid(std::size_t{image.height} * width * ch);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = &image.pixels[std::size_t{y} * image.width * ch];
    float* out = &mid[std::size_t{y} * width * ch];
    for (std::uint32_t x = 0; x < width; ++x) {
      const Taps& t = htaps[x];
      for (std::size_t c = 0; c < ch; ++c) {
        float acc = 0.f;
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
          acc += t.weights[k] * row[(t.first + k) * ch + c];
        }
        out[x * ch + c] = acc;
      }
    }
  }
  const auto vtaps = compute_taps(image.height, height);
  Image result;
  result.width = width;
  result.height = height;
  result.channels = image.channels;
  result.pixels.resize(std::size_t{width} * height * ch);
  for (std::uint32_t y = 0; y < height; ++y) {
    const Taps& t = vtaps[y];
    std::uint8_t* out = &result.pixels[std::size_t{y} * width * ch];
    for (std::size_t i = 0; i < std::size_t{width} * ch; ++i) {
      float acc = 0.f;
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        // Steps down one column of the intermediate image: neighbouring taps lie width * ch floats
        // apart.
        acc += t.weights[k] * mid[(t.first + k) * width * ch + i];
      }
      // The kernel's negative lobes can overshoot near sharp edges, and the cast would wrap such
      // values without the clamp.
      out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(acc), 0L, 255L));
    }
  }
  return result;
}

}  // namespace platform::image
