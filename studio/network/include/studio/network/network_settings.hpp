#pragma once
// Settings of the network services. The shipped values live here; tests and
// the program may replace any of them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace studio::network {

struct NetworkSettings {
  // Domains from which update installers may be downloaded (subdomains included).
  std::vector<std::string> allowed_update_host{"qv-daverazez.com"};
  // Site root of the online flip-book service, sent as Referer of cover fetches.
  std::string vyleaf_site_root{"https://vyleaf.com/"};
  // Certificate bundle for the update download; empty: the system's.
  std::optional<std::filesystem::path> update_ca_bundle;
  // Certificate bundle that installer signatures must chain to.
  std::filesystem::path signature_ca_bundle{"/etc/ssl/certs/ca-certificates.crt"};
  // Largest installer accepted, while streaming and by the guard.
  std::uint64_t max_installer_bytes = 629'145'600;
};

}  // namespace studio::network
