/*
 * Checks the embedded fixture table against the files under QV_FIXTURE_ROOT. Each test takes the
 * same table and goes through find_asset, then compares the bytes, blob offsets, content types or
 * policy strings it reaches. The expectations are tied to the fixture tree, so adding or renaming
 * a file there can change them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "qv/embedded_assets.hpp"

const qv::AssetTable& qv_fixture_assets();

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(EmbeddedAssets, EveryFixtureFileRoundTripsByteForByte) {
  const auto& table = qv_fixture_assets();
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(QV_FIXTURE_ROOT)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Table keys are rooted and use forward slashes: assets/app.js under the root is looked up as
    // /assets/app.js.
    const std::string path = "/" + fs::relative(e.path(), QV_FIXTURE_ROOT).generic_string();
    const qv::AssetEntry* entry = qv::find_asset(table, path);
    ASSERT_NE(entry, nullptr) << path;
    auto bytes = qv::read_asset(table, *entry);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), slurp(e.path())) << path;
  }
  // The loop proves that no file is missing; equal counts also prove that the table holds no extra
  // entries.
  EXPECT_EQ(table.count, files);
}

TEST(EmbeddedAssets, DuplicatesShareOneBlob) {
  const auto& table = qv_fixture_assets();
  const auto* a = qv::find_asset(table, "/assets/app.js");
  const auto* b = qv::find_asset(table, "/runtime/libs/copy-of-app.mjs");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->offset, b->offset);
  EXPECT_EQ(a->stored_size, b->stored_size);
  std::set<std::uint64_t> offsets;
  for (std::size_t i = 0; i < table.count; ++i) offsets.insert(table.entries[i].offset);
  // One offset fewer than entries means exactly one pair shares a blob; with 5 entries there would
  // be 4 offsets.
  EXPECT_EQ(offsets.size(), table.count - 1);
}

TEST(EmbeddedAssets, UnknownAndNearPathsAreAbsent) {
  const auto& table = qv_fixture_assets();
  // Lookup is an exact match: no case folding, query stripping, directory index or dot-segment
  // resolving.
  for (const char* path : {"/nope.html", "index.html", "/INDEX.HTML", "/index.html?x=1", "/assets/", "",
                           "/assets/app.js/", "/assets/../index.html"}) {
    EXPECT_EQ(qv::find_asset(table, path), nullptr) << path;
  }
}

TEST(EmbeddedAssets, ContentTypesAndPageHashes) {
  const auto& table = qv_fixture_assets();
  EXPECT_STREQ(qv::find_asset(table, "/runtime/libs/copy-of-app.mjs")->content_type, "text/javascript; charset=utf-8");
  EXPECT_STREQ(qv::find_asset(table, "/runtime/libs/mod.wasm")->content_type, "application/wasm");
  EXPECT_STREQ(qv::find_asset(table, "/runtime/libs/table.bcmap")->content_type, "application/octet-stream");
  // One hash per script file (duplicates included), in the CSP source form.
  ASSERT_EQ(table.script_hash_count, 2u);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(std::string(table.script_hashes[0]).rfind("'sha256-", 0), 0u);
  // The page's policy admits its inline script by hash: sha256("window.__inline = 1;").
  const char* csp = qv::find_asset(table, "/index.html")->csp;
  ASSERT_NE(csp, nullptr);
  EXPECT_NE(std::string(csp).find("script-src 'self'"), std::string::npos);
  EXPECT_NE(std::string(csp).find("'sha256-"), std::string::npos);
  // A script entry has a null csp, so callers must check before using it.
  EXPECT_EQ(qv::find_asset(table, "/assets/app.js")->csp, nullptr);
}

}  // namespace
