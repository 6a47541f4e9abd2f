// Fuzzes the ICO reader (and the PNG decoding it hands entries to).
#include "platform/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::image::DecodeLimits limits;
  limits.max_pixels = 1u << 20;
  auto image = platform::image::decode({data, size}, platform::image::Format::Ico, limits);
  if (image) (void)platform::image::resize_lanczos3(*image, 16, 16);
  return 0;
}
