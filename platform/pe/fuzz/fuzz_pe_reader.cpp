// Fuzzes the PE reader: headers, certificate removal, resource tree, version
// info, and a resource update of whatever parses.
#include "platform/pe.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace pe = platform::pe;
  pe::Bytes image(data, data + size);
  (void)pe::read_version_info(image);
  if (auto cut = pe::strip_certificate_directory(image); !cut) return 0;
  if (auto resources = pe::read_resources(image); resources) {
    std::vector<pe::Resource> icon = {{pe::kRtIcon, std::uint16_t{101}, 0, 0, pe::Bytes(40, 7)}};
    if (pe::update_resources(image, icon)) (void)pe::read_resources(image);
  }
  return 0;
}
