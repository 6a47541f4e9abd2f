/*
 * Judges an installer file in steps that go from cheap to costly, and the first failed step
 * returns its message. verify_update_package checks size and leading bytes, hashes the content,
 * and then asks the probes for the file version and the signature. The system probes get those two
 * facts from the platform library; interpret_osslsigncode turns the tool's output into the status
 * names that the last step compares. An installer reported as unsigned can still pass, but only
 * when the caller supplied a digest and it matched.
 */
#include "studio/network/installer_guard.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <openssl/evp.h>

namespace studio::network {
namespace fs = std::filesystem;

namespace {

struct FileCloser {
  // unique_ptr skips its deleter for a null pointer, so a failed fopen does not reach fclose.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string errno_text(int err) { return std::generic_category().message(err); }

// Compares two digests over their whole length, so timing says nothing about
// where they differ.
bool same_digest(std::string_view a, std::string_view b) {
  // The comparison is by character, so the expected digest must be lower-case hex like the one
  // computed below; an upper-case digest would count as a mismatch.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// Characters other than digits and the two separators are dropped without ending a part, so "v1.2"
// and "1, 2" both give {1, 2}. Text without a usable part gives an empty list.
std::vector<std::uint64_t> parse_version(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  std::string part;
  const auto flush = [&] {
    // At most nine digits reach stoull, so the conversion cannot overflow and throw.
    if (!part.empty() && part.size() < 10) numbers.push_back(std::stoull(part));
    part.clear();
  };
  for (char c : text) {
    if (c >= '0' && c <= '9')
      part.push_back(c);
    else if (c == '.' || c == ',')  // resource compilers also write "1, 0, 0, 0"
      flush();
  }
  // The last part has no separator after it and would be lost without this call.
  flush();
  return numbers;
}

std::expected<std::string, std::string> verify_update_package(const fs::path& installer,
                                                              const std::optional<std::string>& expected_sha256,
                                                              std::string_view declared_version,
                                                              InstallerProbes& probes, std::uint64_t size_limit) {
  std::error_code ec;
  const auto size = fs::file_size(installer, ec);
  if (ec) return std::unexpected("无法读取安装包：" + ec.message());
  if (size == 0) return std::unexpected(std::string("更新包为空文件。"));
  // Refusing by size first spares hashing a file that is too large anyway.
  if (size > size_limit) return std::unexpected(std::string("更新包体积超出限制。"));

  {
    File file(std::fopen(installer.c_str(), "rb"));
    if (!file) return std::unexpected("无法读取安装包：" + errno_text(errno));
    std::array<unsigned char, 2> magic{};
    // A one-byte file passes the empty check above and is caught here by the short read.
    if (std::fread(magic.data(), 1, 2, file.get()) != 2) return std::unexpected(std::string("更新包不是可执行文件。"));
    if (magic[0] != 'M' || magic[1] != 'Z') return std::unexpected(std::string("更新包不是有效的 Windows 安装程序。"));
  }

  std::string digest_hex;
  {
    File file(std::fopen(installer.c_str(), "rb"));
    if (!file) return std::unexpected("无法读取安装包：" + errno_text(errno));
    // Owning the context here frees it on the early returns inside the loop as well.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<unsigned char> block(65536);
    std::uint64_t total = 0;
    while (true) {
      const std::size_t n = std::fread(block.data(), 1, block.size(), file.get());
      if (n > 0) {
        EVP_DigestUpdate(ctx.get(), block.data(), n);
        total += n;
      }
      // fread gives less than a full block only at the end or on an error, and ferror tells the
      // two apart. A file of exactly 65536 bytes takes a second read that returns 0.
      if (n < block.size()) {
        if (std::ferror(file.get())) return std::unexpected("读取安装包失败：" + errno_text(errno ? errno : EIO));
        break;
      }
    }
    // Counts the bytes actually hashed, because the file may have grown since its size was asked.
    if (total > size_limit) return std::unexpected(std::string("更新包体积超出限制。"));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < len; ++i) {
      // High half first, two characters per byte: 0x0a becomes "0a", so a SHA-256 gives 64
      // characters.
      digest_hex.push_back(kHex[digest[i] >> 4]);
      digest_hex.push_back(kHex[digest[i] & 15]);
    }
  }
  if (expected_sha256 && !same_digest(*expected_sha256, digest_hex)) {
    return std::unexpected(std::string("更新包校验失败，安装包可能已被篡改。"));
  }

  // A program that does not say its version cannot be shown not to be a downgrade.
  const auto actual = parse_version(probes.read_file_version(installer));
  if (actual.empty()) return std::unexpected(std::string("无法读取更新包版本号，已拒绝安装。"));
  const auto declared = parse_version(declared_version);
  const std::size_t n = std::max(declared.size(), actual.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t a = i < actual.size() ? actual[i] : 0;
    const std::uint64_t d = i < declared.size() ? declared[i] : 0;
    if (a < d) return std::unexpected(std::string("更新包版本低于声明版本，已拒绝安装。"));
    // The first differing part decides. For actual 2.0 against declared 1.9 the loop must stop
    // here, or the 0 against 9 would reject a newer installer.
    if (a > d) break;
  }

  const SignatureReport report = probes.check_authenticode(installer);
  if (report.status == "Valid") {
    return report.subject.empty() ? std::string("安装包签名有效。") : "安装包签名有效：" + report.subject;
  }
  // A supplied digest has already matched by this point, so it can stand in for a missing
  // signature. The other statuses, such as "HashMismatch", are refused even with a matching
  // digest.
  if (report.status == "NotSigned" && expected_sha256) return std::string("更新包校验值比对通过。");
  return std::unexpected(std::string("更新包数字签名校验未通过。"));
}

}  // namespace studio::network

#include <platform/authenticode.hpp>
#if defined(QV_HAVE_PLATFORM_PE)
#include <platform/pe.hpp>
#endif

#include "studio/export/text.hpp"

namespace studio::network {

namespace {

// "/CN=Signer/O=Org" -> "O=Org, CN=Signer" (most specific name last, as the
// signer subject is usually shown).
std::string subject_text(std::string_view slashed) {
  std::vector<std::string_view> parts;
  while (!slashed.empty()) {
    if (slashed.front() == '/') slashed.remove_prefix(1);
    const std::size_t next = slashed.find('/');
    parts.push_back(slashed.substr(0, next));
    if (next == std::string_view::npos) break;
    // Keeps the slash at the front; the next pass strips it before looking for the following one.
    slashed.remove_prefix(next);
  }
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it->empty()) continue;
    if (!out.empty()) out += ", ";
    out.append(*it);
  }
  return out;
}

}  // namespace

namespace {

// verify_update_package compares these texts literally, so "Valid" and "NotSigned" must keep their
// exact spelling on both sides.
std::string status_name(platform::AuthenticodeStatus status) {
  switch (status) {
    case platform::AuthenticodeStatus::Valid:
      return "Valid";
    case platform::AuthenticodeStatus::NotSigned:
      return "NotSigned";
    case platform::AuthenticodeStatus::HashMismatch:
      return "HashMismatch";
    case platform::AuthenticodeStatus::NotTrusted:
      return "NotTrusted";
    case platform::AuthenticodeStatus::UnknownError:
      break;
  }
  return "UnknownError";
}

}  // namespace

SignatureReport interpret_osslsigncode(int exit_code, std::string_view output) {
  SignatureReport report;
  // The signer's subject is the first one after the signer heading.
  if (const std::size_t heading = output.find("Signer's certificate:"); heading != std::string_view::npos) {
    // Searching from the heading onwards passes over subjects printed earlier in the output.
    const std::size_t at = output.find("Subject:", heading);
    if (at != std::string_view::npos) {
      std::string_view line = output.substr(at + 8);
      // Without a line break find returns npos, and substr then keeps the whole rest.
      line = line.substr(0, line.find('\n'));
      report.subject = subject_text(studio::text::trim_unicode_whitespace(line));
    }
  }
  const auto status = platform::classify_osslsigncode(exit_code, output);
  report.status = status_name(status);
  // A subject stays in the report for the valid, mismatched and untrusted statuses, where a signer
  // was found.
  if (status == platform::AuthenticodeStatus::NotSigned || status == platform::AuthenticodeStatus::UnknownError) {
    report.subject.clear();
  }
  return report;
}

SignatureReport SystemInstallerProbes::check_authenticode(const fs::path& file) {
  const auto check = platform::check_authenticode(file, ca_bundle_);
  // Without output there is nothing to interpret, and the guard refuses this status.
  if (check.output.empty()) return {"UnknownError", ""};
  // The platform's verdict is reduced to an exit code of 0 or 1, and the text is then classified
  // again together with it.
  return interpret_osslsigncode(check.status == platform::AuthenticodeStatus::Valid ? 0 : 1,
                                studio::text::decode_utf8_lossy(check.output));
}

std::string SystemInstallerProbes::read_file_version([[maybe_unused]] const fs::path& file) {
#if defined(QV_HAVE_PLATFORM_PE)
  auto version = platform::read_file_version(file);
  return version ? *version : std::string{};
#else
  return {};  // without a PE reader the version step is skipped
#endif
}

}  // namespace studio::network
