/*
 * Checks the update helpers that work without a network: addresses, versions, digests, progress
 * pacing, status text and the generated install scripts. The tests call each helper directly and
 * mostly compare exact results, including the Chinese error texts, so a changed wording fails here
 * too. They share no changing state and can run in any order. One test takes its cases from a JSON
 * table on disk instead of from the code.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "studio/network/handover_script.hpp"
#include "studio/network/update_checks.hpp"

namespace {

using namespace studio::network;

// Spaces, leading dots and capitals are deliberate: the accepted addresses below match only if the
// entry is first cleaned to updates.example.com.
const std::vector<std::string> kAllowed{"  ..Updates.Example.COM "};

TEST(UpdateUrl, ChecksInOrder) {
  struct Case {
    std::string url;
    std::string error;  // empty: accepted
  };
  // Several addresses break more than one rule and fix which error wins. With a backslash and an @
  // the illegal-character error comes first; with the backslash alone the host is refused instead.
  // A subdomain such as DL. is accepted, but evilupdates is not, because the match must begin at a
  // dot. The long address has 28 + 2030 = 2058 characters.
  const Case cases[] = {
      {"  https://updates.example.com/a.exe  ", ""},
      {"HTTPS://DL.UPDATES.EXAMPLE.COM/a.exe", ""},
      {"https://updates.example.com?x=1", ""},
      {"", "更新地址无效。"},
      {"   ", "更新地址无效。"},
      {"https://updates.example.com/" + std::string(2030, 'a'), "更新地址无效。"},
      {"https://updates.example.com/a b", "更新地址包含非法字符。"},
      {"https://user@updates.example.com/", "更新地址包含非法字符。"},
      {"https://updates.example.com/\x01", "更新地址包含非法字符。"},
      {"https://updates.example.com/\xC2\x90", "更新地址包含非法字符。"},
      {"http://updates.example.com/a.exe", "更新地址必须使用 HTTPS。"},
      {"https:/updates.example.com/a.exe", "更新地址必须使用 HTTPS。"},
      {"https:///a.exe", "更新地址无效。"},
      {"https://updates..example.com/", "更新地址无效。"},
      {"https://updates.example.com./", "更新地址无效。"},
      {"https://updates.example.com:443/a.exe", "更新下载地址不属于官方站点，已拒绝。"},
      {"https://evilupdates.example.com/a.exe", "更新下载地址不属于官方站点，已拒绝。"},
      {"https://updates.example.com.evil.org/a.exe", "更新下载地址不属于官方站点，已拒绝。"},
      {"https://example.com/a.exe", "更新下载地址不属于官方站点，已拒绝。"},
      {"https://evil.org\\@updates.example.com/", "更新地址包含非法字符。"},
      {"https://evil.org\\.updates.example.com/", "更新下载地址不属于官方站点，已拒绝。"},
  };
  for (const auto& c : cases) {
    auto r = check_update_url(c.url, kAllowed);
    if (c.error.empty()) {
      // error() may be read only when there is no value, hence the conditional here and the ASSERT
      // in the other branch.
      EXPECT_TRUE(r.has_value()) << c.url << " " << (r ? std::string() : r.error());
    } else {
      ASSERT_FALSE(r.has_value()) << c.url;
      EXPECT_EQ(r.error(), c.error) << c.url;
    }
  }
  // Outer spaces go, but the capital A of the path must survive, since paths can be
  // case-sensitive.
  EXPECT_EQ(check_update_url(" https://updates.example.com/A ", kAllowed).value(), "https://updates.example.com/A");
  // An entry that is empty after cleaning matches nothing.
  EXPECT_EQ(check_update_url("https://x.org/", {" ... "}).error(), "更新下载地址不属于官方站点，已拒绝。");
}

TEST(UpdateVersion, NormalisesOrRefuses) {
  EXPECT_EQ(normalize_update_version(" v1.2.3 ").value(), "1.2.3");
  EXPECT_EQ(normalize_update_version("vVvV1.2.3").value(), "1.2.3");
  EXPECT_EQ(normalize_update_version("1.0.0.1").value(), "1.0.0.1");
  // An empty part between dots is accepted and passed on unchanged.
  EXPECT_EQ(normalize_update_version("1..2").value(), "1..2");
  for (const std::string& bad :
       std::vector<std::string>{"1.2.3.4.5", "1.2-3", "v1.2a", "", "v", std::string(33, '1'), "1/2", "v 1"}) {
    ASSERT_FALSE(normalize_update_version(bad).has_value()) << bad;
    EXPECT_EQ(normalize_update_version(bad).error(), "更新版本号无效。");
  }
  EXPECT_TRUE(normalize_update_version(std::string(32, '1')).has_value());
}

// The page applies the same rule before it offers an update; both sides read this table.
TEST(UpdateVersion, SharedTableWithThePage) {
  std::ifstream in(QV_SHARED_FIXTURE_DIR "/update-versions.json");
  ASSERT_TRUE(in) << "update-versions.json";
  const auto table = nlohmann::json::parse(in);
  // With an empty table the loop would check nothing and the test would still pass.
  ASSERT_FALSE(table.at("cases").empty());
  for (const auto& c : table.at("cases")) {
    const auto version = c.at("version").get<std::string>();
    const auto r = normalize_update_version(version);
    // A null in the table marks a version that must be refused.
    if (c.at("normalized").is_null()) {
      ASSERT_FALSE(r.has_value()) << version;
      EXPECT_EQ(r.error(), "更新版本号无效。") << version;
    } else {
      ASSERT_TRUE(r.has_value()) << version;
      EXPECT_EQ(*r, c.at("normalized").get<std::string>()) << version;
    }
  }
}

TEST(UpdateDigest, KeepsHexDigitsOnly) {
  const std::string hex(64, 'A');
  // The result has two layers: the outer one carries an error, the inner optional is empty when
  // there is no digest to compare.
  EXPECT_EQ(normalize_sha256(hex).value(), std::optional<std::string>(std::string(64, 'a')));
  std::string spaced;
  // Builds 32 pairs joined by 31 colons, 95 characters in all, of which the 64 hex digits must
  // remain.
  for (int i = 0; i < 32; ++i) spaced += (i ? ":" : "") + std::string("Ab");
  EXPECT_EQ(normalize_sha256(spaced).value()->size(), 64u);
  EXPECT_EQ(normalize_sha256(std::nullopt).value(), std::nullopt);
  EXPECT_EQ(normalize_sha256(std::string("")).value(), std::nullopt);
  // Text without a single hex digit counts as no digest, whereas 63 digits count as a malformed
  // one.
  EXPECT_EQ(normalize_sha256(std::string("xyz-!")).value(), std::nullopt);
  EXPECT_EQ(normalize_sha256(std::string(63, 'f')).error(), "更新包校验值格式无效。");
}

TEST(UpdateProgress, PacesInFivePercentSteps) {
  ProgressPacer pacer(1000);
  std::vector<int> sent;
  // Each step adds 3%. Counting from 0, the first value at least five higher is 6 (60 bytes), then
  // 12 and 18; 3, 9 and 15 are held back.
  for (std::uint64_t written = 30; written < 1000; written += 30) {
    if (auto p = pacer.advance(written)) sent.push_back(*p);
  }
  if (auto p = pacer.advance(1000)) sent.push_back(*p);
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0], 6);
  EXPECT_EQ(sent[1], 12);
  EXPECT_EQ(sent[2], 18);
  EXPECT_EQ(sent.back(), 100);
  // The last step is left out because 100 is sent however small the gap: here 96 is followed by
  // 100.
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) EXPECT_GE(sent[i] - sent[i - 1], 5);

  // A total of 0 stands for an unknown length, which allows no percentage.
  ProgressPacer unknown(0);
  EXPECT_FALSE(unknown.advance(500).has_value());
}

TEST(UpdateStatus, CodeAndReason) {
  EXPECT_EQ(status_with_reason(404), "404 Not Found");
  EXPECT_EQ(status_with_reason(503), "503 Service Unavailable");
  EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
}

TEST(HandoverScript, BatchTextAsDesigned) {
  // The batch file loops until tasklist no longer shows the program: findstr sets errorlevel 1
  // when it finds nothing. It then deletes the installer and, as its last act, itself through
  // %~f0.
  const std::string expected =
      "@echo off\n"
      "timeout /t 2 /nobreak >nul\n"
      "start \"\" \"C:\\Temp\\zidoruvuvir_update_1.2.3.exe\"\n"
      ":wait\n"
      " timeout /t 1 /nobreak >nul\n"
      " tasklist | findstr /i \"qv-daverazez.exe\" >nul\n"
      " if errorlevel 1 goto delete\n"
      " goto wait\n"
      ":delete\n"
      " timeout /t 3 /nobreak >nul\n"
      " del /f /q \"C:\\Temp\\zidoruvuvir_update_1.2.3.exe\"\n"
      " del /f /q \"%~f0\"\n";
  EXPECT_EQ(windows_install_batch("C:\\Temp\\zidoruvuvir_update_1.2.3.exe"), expected);
}

TEST(HandoverScript, QuotesPathsForTheShell) {
  // A single quote cannot be escaped inside single quotes, so the quoting closes, adds \' and
  // opens again. $HOME stays literal.
  EXPECT_EQ(shell_quote("it's $HOME"), "'it'\\''s $HOME'");
  const std::string script = posix_install_script("/tmp/a b/it's.exe", "/usr/bin/xdg-open", 42);
  EXPECT_NE(script.find("'/usr/bin/xdg-open' '/tmp/a b/it'\\''s.exe' </dev/null"), std::string::npos);
  // Signal 0 is not delivered; it only tests whether process 42 still exists.
  EXPECT_NE(script.find("kill -0 42"), std::string::npos);
  EXPECT_NE(script.find("rm -f '/tmp/a b/it'\\''s.exe'\n"), std::string::npos);
}

}  // namespace
