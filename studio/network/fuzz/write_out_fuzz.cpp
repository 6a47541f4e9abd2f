// curl's write-out text and the update address checks take arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "studio/network/installer_guard.hpp"
#include "studio/network/remote_fetch.hpp"
#include "studio/network/update_checks.hpp"

// Hands each fuzzer input unchanged to six parsers and checks of the network code and drops their
// results, so what a run can reveal is a crash, an escaping exception or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A view of the fuzzer's own buffer, without a terminating zero.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)studio::network::parse_write_out(input, "https://request/");
  (void)studio::network::check_update_url(input, {"example.com"});
  (void)studio::network::normalize_update_version(input);
  (void)studio::network::normalize_sha256(std::string(input));
  (void)studio::network::parse_version(input);
  (void)studio::network::interpret_osslsigncode(0, input);
  return 0;
}
