/*
 * Tests the worker that runs the curl program and turns its output into JSON. The parsing of
 * curl's status output is tested alone, then a shell script posing as curl records the exact
 * arguments and plays out failures, and finally the real curl talks to a local server. Several
 * tests also count leftover temporary files, since the worker has to remove its output file after
 * success and failure alike. Some tests change PATH, which is shared by the whole process, and
 * have to restore it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <platform/paths.hpp>

#include "studio/network/base64_encode.hpp"
#include "studio/network/remote_fetch.hpp"
#include "test_server.hpp"

namespace {

using namespace studio::network;
namespace fs = std::filesystem;

// Binary mode keeps the bytes unchanged. A file that cannot be opened reads as an empty string.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Files named by a member's prefix that are left in the private temp root.
int leftover_temp_files(const std::string& prefix) {
  int n = 0;
  const auto root = platform::private_temp_root().value();
  for (const auto& e : fs::directory_iterator(root)) {
    // rfind with position 0 matches only at the start of the name, so this is a prefix test.
    if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
  }
  return n;
}

TEST(RemoteFetch, WriteOutParsing) {
  struct Case {
    std::string out;
    int status;
    std::string final_url, content_type;
  };
  // The three lines are status, final address and content type. A missing address line falls back
  // to the requested address, but an empty one stays empty: compare "404" with "-1\n\n". A status
  // that is no plausible number becomes 0, as with 99999 or "2OO", which is spelled with letters.
  // Carriage returns and outer spaces are trimmed, and a fourth line is ignored.
  const Case cases[] = {
      {"200\nhttps://a.example/x\ntext/html; charset=gbk", 200, "https://a.example/x", "text/html; charset=gbk"},
      {"301\r\nhttps://b/\r\n\r\n", 301, "https://b/", ""},
      {"404", 404, "https://req/", ""},
      {"", 0, "https://req/", ""},
      {"000\nx\ny", 0, "x", "y"},
      {"99999\nx\ny", 0, "x", "y"},
      {"+204\n x \n y \nextra", 204, "x", "y"},
      {"-1\n\n", 0, "", ""},
      {"2OO\nu", 0, "u", ""},
  };
  for (const auto& c : cases) {
    const auto w = parse_write_out(c.out, "https://req/");
    EXPECT_EQ(w.status, c.status) << c.out;
    EXPECT_EQ(w.final_url, c.final_url) << c.out;
    EXPECT_EQ(w.content_type, c.content_type) << c.out;
  }
}

TEST(RemoteFetch, RefusesNonHttpAddressesWithoutRunningTheTool) {
  const NetworkSettings settings;
  // "http:/x" lacks the second slash, and the blank strings show that an empty address gets the
  // same answer as a wrong scheme.
  for (const char* url : {"ftp://x/y", "http:/x", "example.com", "", "  ", "javascript:alert(1)"}) {
    auto r = remote_fetch_worker(fetch_member(FetchKind::text), settings, url, nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "仅支持 HTTP 或 HTTPS 链接。");
    auto c = remote_fetch_worker(fetch_member(FetchKind::cover), settings, url, nullptr);
    EXPECT_EQ(c.error(), "仅支持 HTTP 或 HTTPS 封面链接。");
  }
}

// A stand-in `curl` first on PATH: records its arguments, writes a body into
// the --output file and prints a chosen write-out and exit code.
class FakeCurlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = platform::make_temp_dir("qv-fake-curl-").value();
    // Copied into a string, because the pointer from getenv may become invalid once setenv changes
    // the variable.
    saved_path_ = std::getenv("PATH");
    ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
  }
  // PATH goes back first, so that later tests find the real curl again.
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  // write_out and err become printf formats inside single quotes. A doubled backslash in the C++
  // text therefore reaches printf as an escape, and a quote or percent sign would need care.
  // body_cmd runs after the loop has set $out to the path that follows --output.
  void install(const std::string& body_cmd, const std::string& write_out, int code, const std::string& err = "") {
    std::ofstream script(dir_ / "curl");
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << (dir_ / "args").string() << "'\n"
           << "while [ $# -gt 0 ]; do [ \"$1\" = --output ] && out=\"$2\"; shift; done\n"
           << body_cmd << "\n"
           << "printf '" << write_out << "'\n"
           << "printf '" << err << "' >&2\n"
           << "exit " << code << "\n";
    // Closing puts the whole script on disk before anything can run it.
    script.close();
    fs::permissions(dir_ / "curl", fs::perms::owner_all);
  }
  // Arguments are separated by NUL because one of them contains newlines. Empty arguments survive:
  // "a\0\0b\0" gives "a", "" and "b". Each run overwrites the record, so only the latest call is
  // seen.
  std::vector<std::string> recorded_args() {
    const std::string raw = read_all(dir_ / "args");
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\0') args.push_back(raw.substr(start, i - start)), start = i + 1;
    }
    return args;
  }

  fs::path dir_;
  std::string saved_path_;
};

TEST_F(FakeCurlTest, ExactArgumentListForEachMember) {
  install("printf 'ok' > \"$out\"", "200\\nhttps://final/\\ntext/plain", 0);
  NetworkSettings settings;
  settings.vyleaf_site_root = "https://covers.test/";
  // An empty form is still a form: --data-raw must be present, followed by an empty argument.
  const std::string form = "";

  // The outer spaces must go, while the upper-case scheme and the brackets have to reach curl
  // untouched.
  auto r = remote_fetch_worker(fetch_member(FetchKind::form), settings, "  HTTP://Shelf.Test/q?a=[1]  ", &form);
  ASSERT_TRUE(r.has_value()) << r.error();
  auto args = recorded_args();
  ASSERT_EQ(args.size(), 30u);
  // These 24 arguments are fixed. The size limit 5242880 is 5 * 1024 * 1024, and the two
  // neighbouring user agent literals join into one argument.
  const std::vector<std::string> head{"--location",
                                      "--max-redirs",
                                      "8",
                                      "--connect-timeout",
                                      "12",
                                      "--max-time",
                                      "30",
                                      "--max-filesize",
                                      "5242880",
                                      "--silent",
                                      "--show-error",
                                      "--globoff",
                                      "--proto",
                                      "=http,https",
                                      "--proto-redir",
                                      "=http,https",
                                      "--user-agent",
                                      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/138 "
                                      "Safari/537.36 QV-Rizudeduv/0.1",
                                      "--header",
                                      "Accept: application/json,text/plain;q=0.9,*/*;q=0.5",
                                      "--header",
                                      "Content-Type: application/x-www-form-urlencoded; charset=UTF-8",
                                      "--data-raw",
                                      ""};
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 24), head);
  EXPECT_EQ(args[24], "--output");
  // The full name of the temporary file is not known in advance, so its directory, prefix and
  // extension are checked one by one.
  const fs::path temp(args[25]);
  EXPECT_EQ(temp.parent_path(), platform::private_temp_root().value());
  EXPECT_EQ(temp.filename().string().rfind("qv-bookshelf-remote-form-", 0), 0u);
  EXPECT_EQ(temp.extension(), ".tmp");
  // The fake curl did write this file, so its absence shows that the worker removed it after
  // reading.
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(args[26], "--write-out");
  EXPECT_EQ(args[27], "%{http_code}\n%{url_effective}\n%{content_type}");
  // curl fills in these fields and prints one per line, the layout that parse_write_out reads.
  EXPECT_EQ(args[28], "--");
  // Ends the options, so the address after it can only be taken as an address.
  EXPECT_EQ(args[29], "HTTP://Shelf.Test/q?a=[1]");
  // Comparing the dumped text also fixes the order of the keys, which here is not alphabetical.
  EXPECT_EQ(r->dump(), R"({"status":200,"finalUrl":"https://final/","contentType":"text/plain","body":"ok"})");

  ASSERT_TRUE(remote_fetch_worker(fetch_member(FetchKind::cover), settings, "https://c/x.png", nullptr));
  args = recorded_args();
  // The cover kind puts a Referer built from vyleaf_site_root ahead of its Accept header. It has
  // no form arguments, so the output path moves to index 23.
  EXPECT_EQ(args[18], "--header");
  EXPECT_EQ(args[19], "Referer: https://covers.test/");
  EXPECT_EQ(args[21], "Accept: image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8");
  EXPECT_EQ(args[23].rfind((platform::private_temp_root().value() / "qv-bookshelf-vyleaf-cover-").string(), 0), 0u);

  ASSERT_TRUE(remote_fetch_worker(fetch_member(FetchKind::binary), settings, "https://c/f", nullptr));
  args = recorded_args();
  // The binary kind has a longer time limit and allows 100 * 1024 * 1024 bytes. It adds no
  // headers, so --output follows the user agent directly.
  EXPECT_EQ(args[6], "60");
  EXPECT_EQ(args[8], "104857600");
  EXPECT_EQ(args[17], "Mozilla/5.0 QV-Rizudeduv/0.1");
  EXPECT_EQ(args[18], "--output");
}

TEST_F(FakeCurlTest, ToolFailuresAndMissingFile) {
  // A non-zero exit code discards the partial body. With nothing on the error output, the message
  // stays general.
  install("printf 'partial' > \"$out\"", "", 6);
  auto silent = remote_fetch_worker(fetch_member(FetchKind::text), {}, "https://x/", nullptr);
  EXPECT_EQ(silent.error(), "无法读取在线页面。");

  // The tool's error text is trimmed and appended after the general message.
  install("", "", 28, "  curl: (28) Operation timed out\\n");
  auto timed_out = remote_fetch_worker(fetch_member(FetchKind::cover), {}, "https://x/", nullptr);
  EXPECT_EQ(timed_out.error(), "无法读取 VYLEAF 封面：curl: (28) Operation timed out");

  // curl reports success here but writes no file, so reading the body is what fails.
  install("", "200\\nhttps://x/\\n", 0);
  auto no_file = remote_fetch_worker(fetch_member(FetchKind::binary), {}, "https://x/", nullptr);
  ASSERT_FALSE(no_file.has_value());
  EXPECT_EQ(no_file.error().rfind("读取在线文件失败：", 0), 0u) << no_file.error();

  // One byte over the limit that the tool let through.
  install("head -c 5242881 /dev/zero > \"$out\"", "200", 0);
  EXPECT_EQ(remote_fetch_worker(fetch_member(FetchKind::form), {}, "https://x/", nullptr).error(),
            "在线书架数据过大，无法读取。");
  // The limit is inclusive: exactly 5242880 bytes pass, one more is refused. Zero bytes are valid
  // UTF-8, so the body keeps its length.
  install("head -c 5242880 /dev/zero > \"$out\"", "200", 0);
  auto exact = remote_fetch_worker(fetch_member(FetchKind::text), {}, "https://x/", nullptr);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ((*exact)["body"].get<std::string>().size(), 5242880u);

  EXPECT_EQ(leftover_temp_files("qv-bookshelf-"), 0);
}

TEST(RemoteFetch, MissingToolCannotStart) {
  // With a single directory that does not exist on PATH, no curl can be found. The assertions come
  // after PATH is restored, so a failing one cannot leave the process without it.
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", "/nonexistent-qv", 1);
  auto r = remote_fetch_worker(fetch_member(FetchKind::text), {}, "https://x/", nullptr);
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().rfind("无法启动桌面网络请求：", 0), 0u) << r.error();
}

// The real curl against a local server.
class LiveFetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = platform::make_temp_dir("qv-fetch-server-").value();
    // One server serves the whole suite. It is held by a plain static pointer and deleted in
    // TearDownTestSuite before its directory is removed.
    server_ = new network_test::TestServer;
    ASSERT_TRUE(server_->start(dir_));
  }
  static void TearDownTestSuite() {
    delete server_;
    fs::remove_all(dir_);
  }
  static std::string url(const std::string& p) { return "http://127.0.0.1:" + std::to_string(server_->port()) + p; }

  static inline fs::path dir_;
  static inline network_test::TestServer* server_ = nullptr;
};

TEST_F(LiveFetchTest, RedirectsStatusesAndBodies) {
  const NetworkSettings settings;
  // Three redirects stay within the limit of eight, and finalUrl names the last address rather
  // than the requested one.
  auto text = remote_fetch_worker(fetch_member(FetchKind::text), settings, " " + url("/redirect/3") + " ", nullptr);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ((*text)["status"], 200);
  EXPECT_EQ((*text)["finalUrl"], url("/text"));
  EXPECT_EQ((*text)["contentType"], "text/html; charset=utf-8");
  EXPECT_EQ((*text)["body"], "<p>你好</p>");

  // Nine redirects are one too many, and curl itself ends with exit code 47.
  auto too_many = remote_fetch_worker(fetch_member(FetchKind::text), settings, url("/redirect/9"), nullptr);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().rfind("无法读取在线页面：curl: (47)", 0), 0u) << too_many.error();

  // An HTTP error status is still a completed fetch: the caller gets the status and the body and
  // has to judge them.
  auto missing = remote_fetch_worker(fetch_member(FetchKind::text), settings, url("/missing"), nullptr);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ((*missing)["status"], 404);
  EXPECT_EQ((*missing)["body"], "<h1>Not here</h1>");

  auto latin = remote_fetch_worker(fetch_member(FetchKind::text), settings, url("/latin1"), nullptr);
  // A byte that is not valid UTF-8 arrives as EF BF BD, the encoding of U+FFFD, so the body can be
  // stored in JSON.
  EXPECT_EQ((*latin)["body"], "caf\xEF\xBF\xBD");

  auto binary = remote_fetch_worker(fetch_member(FetchKind::binary), settings, url("/binary"), nullptr);
  ASSERT_TRUE(binary.has_value());
  // 1024 bytes with each byte value four times, so zero bytes and high bytes must survive the
  // Base64 route.
  std::string bytes;
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  EXPECT_EQ((*binary)["dataBase64"], encode_base64(bytes));

  // Braces and brackets reach the server as they are, in one request.
  auto globbed = remote_fetch_worker(fetch_member(FetchKind::text), settings, url("/text?x={a,b}[1-2]"), nullptr);
  ASSERT_TRUE(globbed.has_value()) << globbed.error();
  EXPECT_EQ((*globbed)["body"], "<p>你好</p>");
  EXPECT_EQ(leftover_temp_files("qv-bookshelf-"), 0);
}

TEST_F(LiveFetchTest, SizeLimits) {
  const NetworkSettings settings;
  // The announced length is one byte over the limit, so curl refuses by itself with exit code 63.
  auto announced = remote_fetch_worker(fetch_member(FetchKind::text), settings, url("/sized?n=5242881"), nullptr);
  ASSERT_FALSE(announced.has_value());
  EXPECT_EQ(announced.error().rfind("无法读取在线页面：curl: (63)", 0), 0u) << announced.error();

  // Without an announced length, either curl stops on its own or the worker's size check catches
  // the file, so both messages are accepted.
  auto unannounced =
      remote_fetch_worker(fetch_member(FetchKind::cover), settings, url("/sized?n=5242881&announce=0"), nullptr);
  ASSERT_FALSE(unannounced.has_value());
  EXPECT_TRUE(unannounced.error() == "VYLEAF 封面文件过大，无法读取。" ||
              unannounced.error().rfind("无法读取 VYLEAF 封面：", 0) == 0)
      << unannounced.error();
  EXPECT_EQ(leftover_temp_files("qv-bookshelf-"), 0);

  // A chunked reply far past the limit ends in the size error, stopped near
  // the limit rather than downloaded and read whole.
  for (const FetchKind kind : {FetchKind::text, FetchKind::binary}) {
    // 419430400 bytes are 400 MiB, which is 80 times the text limit and four times the binary
    // limit.
    auto chunked = remote_fetch_worker(fetch_member(kind), settings, url("/chunked?n=419430400"), nullptr);
    ASSERT_FALSE(chunked.has_value());
    EXPECT_EQ(chunked.error(), fetch_member(kind).too_large);
  }
  // A small chunked reply passes, which shows that size is the reason for the refusals above and
  // not the chunked encoding.
  auto small_chunked = remote_fetch_worker(fetch_member(FetchKind::text), settings, url("/chunked?n=70000"), nullptr);
  ASSERT_TRUE(small_chunked.has_value()) << small_chunked.error();
  EXPECT_EQ((*small_chunked)["body"].get<std::string>(), std::string(70000, 'c'));
  EXPECT_EQ(leftover_temp_files("qv-bookshelf-"), 0);
}

TEST_F(LiveFetchTest, FormPost) {
  // The body is already percent-encoded and must arrive unchanged, not encoded a second time.
  const std::string body = "q=%E4%B9%A6&page=2";
  auto r = remote_fetch_worker(fetch_member(FetchKind::form), {}, url("/api"), &body);
  ASSERT_TRUE(r.has_value()) << r.error();
  // The server's reply is JSON carried as a string inside the worker's own JSON, so it is parsed
  // separately.
  const auto echo = nlohmann::json::parse((*r)["body"].get<std::string>());
  EXPECT_EQ(echo["body"], body);
  EXPECT_EQ(echo["contentType"], "application/x-www-form-urlencoded; charset=UTF-8");
  EXPECT_EQ(echo["accept"], "application/json,text/plain;q=0.9,*/*;q=0.5");

  // An empty form is passed as a pointer to an empty string, unlike the null used for fetches
  // without a form, and the server must still receive a request with an empty body.
  const std::string empty;
  auto e = remote_fetch_worker(fetch_member(FetchKind::form), {}, url("/api"), &empty);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(nlohmann::json::parse((*e)["body"].get<std::string>())["body"], "");
}

}  // namespace
