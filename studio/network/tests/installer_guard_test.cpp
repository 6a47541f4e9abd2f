/*
 * Tests the guard that decides whether a downloaded installer may run, first with fakes and then
 * with real files. GuardTest writes tiny files starting with "MZ" and lets FakeProbes supply the
 * version and signature, which isolates each rule. SignedFixtureTest builds and signs programs
 * with a script and runs the system probes on them. Messages are mostly compared in full, so
 * changing a text in the guard means changing it here as well.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <openssl/sha.h>
#include <platform/paths.hpp>
#include <platform/process.hpp>

#include "studio/network/installer_guard.hpp"

namespace {

using namespace studio::network;
namespace fs = std::filesystem;

// Turns an unexpected success into visible text, so that a failed comparison shows the verdict
// instead of reading error() from a result that has none.
std::string error_of(const std::expected<std::string, std::string>& r) { return r ? "accepted: " + *r : r.error(); }

// Answers fixed facts and counts how often it was asked.
class FakeProbes : public InstallerProbes {
 public:
  std::string version;
  // Valid by default, so version tests can fail only because of the version.
  SignatureReport report{"Valid", ""};
  int asked = 0;
  // The comma operator counts the call first and then returns the fixed answer.
  std::string read_file_version(const fs::path&) override { return ++asked, version; }
  SignatureReport check_authenticode(const fs::path&) override { return ++asked, report; }
};

// Writes the high half of each byte first: 0xAF becomes "af". The result is 64 lower-case digits.
std::string sha256_hex(const std::string& data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  std::string hex;
  for (unsigned char b : d) {
    static const char* h = "0123456789abcdef";
    hex += h[b >> 4], hex += h[b & 15];
  }
  return hex;
}

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = platform::make_temp_dir("qv-guard-").value(); }
  void TearDown() override { fs::remove_all(dir_); }
  // Each call uses a new name (f0, f1 and so on). The temporary stream is destroyed at the end of
  // its statement, so the content is on disk before the path is returned.
  fs::path file(const std::string& content) {
    const fs::path p = dir_ / ("f" + std::to_string(n_++));
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  fs::path dir_;
  int n_ = 0;
  FakeProbes probes_;
};

TEST(ParseVersion, DigitsAndDotsOnly) {
  using V = std::vector<std::uint64_t>;
  EXPECT_EQ(parse_version("1.0.10"), (V{1, 0, 10}));
  // Letters and the hyphen vanish while the dots still separate, which leaves 2, 0 and 3.
  EXPECT_EQ(parse_version("v2.0-beta.3"), (V{2, 0, 3}));
  EXPECT_EQ(parse_version("1, 2, 3, 4"), (V{1, 2, 3, 4}));
  EXPECT_EQ(parse_version("1,0,0,0"), (V{1, 0, 0, 0}));
  // A ten-digit field is dropped as a whole, so the number after it moves up one place.
  EXPECT_EQ(parse_version("1.1234567890.2"), (V{1, 2}));
  EXPECT_EQ(parse_version("1..2."), (V{1, 2}));
  // Text without any number gives an empty list rather than an error.
  EXPECT_EQ(parse_version(""), V{});
  EXPECT_EQ(parse_version("abc"), V{});
}

TEST_F(GuardTest, FileChecksComeFirst) {
  EXPECT_EQ(verify_update_package(dir_ / "missing", {}, "1", probes_).error().rfind("无法读取安装包：", 0), 0u);
  EXPECT_EQ(verify_update_package(file(""), {}, "1", probes_).error(), "更新包为空文件。");
  EXPECT_EQ(verify_update_package(file("M"), {}, "1", probes_).error(), "更新包不是可执行文件。");
  EXPECT_EQ(verify_update_package(file("plain text"), {}, "1", probes_).error(), "更新包不是有效的 Windows 安装程序。");
  // Seven bytes against a limit of six, passed as the optional last argument.
  EXPECT_EQ(verify_update_package(file("MZ12345"), {}, "1", probes_, 6).error(), "更新包体积超出限制。");
  const std::string body = "MZ payload";
  std::string wrong = sha256_hex(body);
  // Changes only the last digit, which keeps the checksum well-formed but wrong.
  wrong[63] = wrong[63] == '0' ? '1' : '0';
  EXPECT_EQ(verify_update_package(file(body), wrong, "1", probes_).error(), "更新包校验失败，安装包可能已被篡改。");
  // A checksum of 63 digits is reported as a mismatch. The guard compares what it is given;
  // normalize_sha256 is the place that reports a bad format.
  EXPECT_EQ(verify_update_package(file(body), wrong.substr(1), "1", probes_).error(),
            "更新包校验失败，安装包可能已被篡改。");
  EXPECT_EQ(probes_.asked, 0);  // nothing was asked of the platform yet
}

TEST_F(GuardTest, VersionComparison) {
  struct Case {
    std::string file_version, declared;
    bool passes;
  };
  const Case cases[] = {
      {"1.0.10", "1.0.9", true},     {"1.0.0", "1.0.1", false},
      {"2.0", "2.0.0.0", true},      {"1.2.3", "", true},
      {"1, 2, 3", "1.2.3", true},    {"0, 1", "1.2.3", false},
      {"3", "2.99", true},           {"1, 0, 0, 0", "1.0.1", false},
      {"1, 0, 0, 0", "1.0.0", true}, {"2, 0, 0, 1", "2.0.0.2", false},
  };
  for (const auto& c : cases) {
    probes_.version = c.file_version;
    auto r = verify_update_package(file("MZ"), {}, c.declared, probes_);
    if (c.passes) {
      EXPECT_TRUE(r.has_value()) << c.file_version << " vs " << c.declared;
    } else {
      EXPECT_EQ((r ? std::string() : r.error()), "更新包版本低于声明版本，已拒绝安装。")
          << c.file_version << " vs " << c.declared;
    }
  }
}

TEST_F(GuardTest, UnreadableVersionIsRefused) {
  // The last entry looks numeric, but its single ten-digit field is dropped, which leaves no
  // number to compare.
  for (const char* unreadable : {"", "  ", "unknown", "1234567890"}) {
    probes_.version = unreadable;
    EXPECT_EQ(error_of(verify_update_package(file("MZ"), {}, "1.0", probes_)), "无法读取更新包版本号，已拒绝安装。")
        << unreadable;
  }
}

TEST_F(GuardTest, SignatureStatuses) {
  const std::string body = "MZ signed?";
  const std::string digest = sha256_hex(body);
  struct Case {
    SignatureReport report;
    bool with_digest;
    std::string result;
    bool accepted;
  };
  // A "Valid" signature is enough without a checksum, and "NotSigned" is accepted only with a
  // matching one. The other statuses are refused even when the checksum matches. Status names are
  // case-sensitive, as "valid" and "NOTSIGNED" show.
  const Case cases[] = {
      {{"Valid", "CN=Maker"}, false, "安装包签名有效：CN=Maker", true},
      {{"Valid", ""}, true, "安装包签名有效。", true},
      {{"NotSigned", ""}, true, "更新包校验值比对通过。", true},
      {{"NotSigned", ""}, false, "更新包数字签名校验未通过。", false},
      {{"HashMismatch", "CN=Maker"}, true, "更新包数字签名校验未通过。", false},
      {{"NotTrusted", "CN=Maker"}, true, "更新包数字签名校验未通过。", false},
      {{"valid", ""}, true, "更新包数字签名校验未通过。", false},
      {{"NOTSIGNED", ""}, true, "更新包数字签名校验未通过。", false},
      {{"", ""}, true, "更新包数字签名校验未通过。", false},
  };
  // Equal to the declared "1" once absent fields count as zero, so the version rule cannot affect
  // these cases.
  probes_.version = "1.0.0";
  for (const auto& c : cases) {
    probes_.report = c.report;
    auto r = verify_update_package(file(body), c.with_digest ? std::optional(digest) : std::nullopt, "1", probes_);
    EXPECT_EQ(r.has_value(), c.accepted) << c.report.status;
    EXPECT_EQ(r.has_value() ? *r : r.error(), c.result) << c.report.status;
  }
}

// Real Windows programs built and signed at test time.
class SignedFixtureTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the fixtures are built a single time and dir_ has to be
  // static.
  static void SetUpTestSuite() {
    dir_ = platform::make_temp_dir("qv-pe-fixtures-").value();
    auto run = platform::run_process({"sh", std::string(QV_NETWORK_TEST_DIR) + "/make_pe_fixtures.sh", dir_.string()});
    // A value only means that the script could be run; its exit code is checked separately, with
    // its error output as the message.
    ASSERT_TRUE(run.has_value());
    ASSERT_EQ(run->exit_code, 0) << run->err;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static fs::path fixture(const char* name) { return dir_ / name; }
  static std::string digest_of(const char* name) {
    std::ifstream in(fixture(name), std::ios::binary);
    return sha256_hex(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  static inline fs::path dir_;
};

TEST_F(SignedFixtureTest, OsslsigncodeReports) {
  // The two probes differ only in the CA certificate they rely on, so the same signed.exe is
  // "Valid" for one and "NotTrusted" for the other.
  SystemInstallerProbes trusted(fixture("ca.crt"));
  SystemInstallerProbes foreign(fixture("other.crt"));
  const auto valid = trusted.check_authenticode(fixture("signed.exe"));
  EXPECT_EQ(valid.status, "Valid");
  EXPECT_EQ(valid.subject, "CN=QV Test Signer, O=QV Test");
  EXPECT_EQ(foreign.check_authenticode(fixture("signed.exe")).status, "NotTrusted");
  EXPECT_EQ(trusted.check_authenticode(fixture("tampered.exe")).status, "HashMismatch");
  EXPECT_EQ(trusted.check_authenticode(fixture("v2.exe")).status, "NotSigned");
  EXPECT_EQ(trusted.check_authenticode(fixture("text.exe")).status, "UnknownError");
}

TEST_F(SignedFixtureTest, GuardVerdicts) {
  SystemInstallerProbes probes(fixture("ca.crt"));
  SystemInstallerProbes foreign(fixture("other.crt"));
  EXPECT_EQ(verify_update_package(fixture("signed.exe"), {}, "2.0", probes).value_or("?"),
            "安装包签名有效：CN=QV Test Signer, O=QV Test");
  EXPECT_EQ(error_of(verify_update_package(fixture("signed.exe"), {}, "2.0", foreign)), "更新包数字签名校验未通过。");
  EXPECT_EQ(error_of(verify_update_package(fixture("tampered.exe"), {}, "2.0", probes)), "更新包数字签名校验未通过。");
  // This file is unsigned, so the matching checksum alone carries it; the same file without one is
  // refused below.
  EXPECT_EQ(verify_update_package(fixture("v2.exe"), digest_of("v2.exe"), "2.0", probes).value_or("?"),
            "更新包校验值比对通过。");
  EXPECT_EQ(error_of(verify_update_package(fixture("v2.exe"), {}, "2.0", probes)), "更新包数字签名校验未通过。");
  // The file check answers before the signature probe, which would report "UnknownError" for this
  // file.
  EXPECT_EQ(error_of(verify_update_package(fixture("text.exe"), {}, "2.0", probes)),
            "更新包不是有效的 Windows 安装程序。");
  EXPECT_EQ(error_of(verify_update_package(fixture("empty.exe"), {}, "2.0", probes)), "更新包为空文件。");
  EXPECT_EQ(error_of(verify_update_package(fixture("one.exe"), {}, "2.0", probes)), "更新包不是可执行文件。");
#if defined(QV_HAVE_PLATFORM_PE)
  EXPECT_EQ(probes.read_file_version(fixture("signed-old.exe")), "1.0.0");
  EXPECT_EQ(error_of(verify_update_package(fixture("signed-old.exe"), {}, "2.0", probes)),
            "更新包版本低于声明版本，已拒绝安装。");
  EXPECT_EQ(probes.read_file_version(fixture("noversion.exe")), "");
  // A matching checksum does not make up for a version that cannot be read.
  EXPECT_EQ(error_of(verify_update_package(fixture("noversion.exe"), digest_of("noversion.exe"), "2.0", probes)),
            "无法读取更新包版本号，已拒绝安装。");
  // A version resource written with commas is four numbers, not one large one.
  EXPECT_EQ(probes.read_file_version(fixture("comma.exe")), "1, 0, 0, 0");
  // 1, 0, 0, 0 is below 1.0.1 at the third number, but equal to the 1.0.0 declared in the next
  // check.
  EXPECT_EQ(error_of(verify_update_package(fixture("comma.exe"), digest_of("comma.exe"), "1.0.1", probes)),
            "更新包版本低于声明版本，已拒绝安装。");
  EXPECT_EQ(verify_update_package(fixture("comma.exe"), digest_of("comma.exe"), "1.0.0", probes).value_or("?"),
            "更新包校验值比对通过。");
#endif
}

}  // namespace
