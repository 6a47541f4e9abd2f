/*
 * Runs the resource cache over an in-memory source whose counters show whether a read was answered
 * from the cache or went through to the package. The cache tests fill a source, choose a byte
 * budget, read, and then look at what the reads left behind: key order, bytes used or source
 * counts. Key order runs from least to most recently used, so the front key is the first to be
 * evicted. The last test covers how the budget itself is parsed from text.
 */
#include <gtest/gtest.h>

#include "fake_source.hpp"
#include "resource_cache.hpp"
#include "startup.hpp"

namespace zeft::runner {
namespace {

using testing::FakeSource;
using Keys = std::vector<std::string>;

// Three spellings of one path must meet in a single entry. Without the shared key each spelling
// would cost its own package read and its own share of the budget, so one whole read for three
// requests is the proof.
TEST(ResourceCache, KeysShareLeadingSlashAndBackslashForms) {
  EXPECT_EQ(cache_key("/a/b.png"), "a/b.png");
  EXPECT_EQ(cache_key("a\\b.png"), "a/b.png");
  auto source = std::make_shared<FakeSource>();
  source->add("a/b.png", 10);
  ResourceCache cache(source, 100);
  ASSERT_TRUE(cache.read_resource_cached("a/b.png"));
  ASSERT_TRUE(cache.read_resource_cached("/a/b.png"));
  ASSERT_TRUE(cache.read_resource_cached("a\\b.png"));
  EXPECT_EQ(source->whole_reads, 1);
  EXPECT_EQ(cache.recency(), Keys{"a/b.png"});
}

// A budget of 0 still serves reads but stores nothing. With a budget of 10, the 10-byte resource
// fits exactly, while the 11-byte one can never fit: it is returned to the caller without evicting
// "ten" to make room.
TEST(ResourceCache, BudgetsZeroAndExact) {
  auto source = std::make_shared<FakeSource>();
  source->add("ten", 10);
  source->add("eleven", 11);
  ResourceCache off(source, 0);
  ASSERT_TRUE(off.read_resource_cached("ten"));
  EXPECT_EQ(off.used_bytes(), 0u);
  EXPECT_TRUE(off.recency().empty());

  ResourceCache small(source, 10);
  ASSERT_TRUE(small.read_resource_cached("ten"));
  ASSERT_TRUE(small.read_resource_cached("eleven"));
  EXPECT_EQ(small.recency(), Keys{"ten"});
  EXPECT_EQ(small.used_bytes(), 10u);
}

// Sizes are picked so that each insertion forces a known eviction. A and B use 90; C brings 130,
// so A goes and 70 remain. Reading B again makes C the oldest, so D (70 + 70 = 140) evicts only C
// and lands on 100. E needs both B and D gone, because 70 + 80 is still over the budget.
TEST(ResourceCache, LeastRecentlyUsedEviction) {
  auto source = std::make_shared<FakeSource>();
  source->add("A", 60);
  source->add("B", 30);
  source->add("C", 40);
  source->add("D", 70);
  source->add("E", 80);
  ResourceCache cache(source, 100);
  ASSERT_TRUE(cache.read_resource_cached("A"));
  ASSERT_TRUE(cache.read_resource_cached("B"));
  ASSERT_TRUE(cache.read_resource_cached("C"));
  EXPECT_EQ(cache.recency(), (Keys{"B", "C"}));  // A only
  ASSERT_TRUE(cache.read_resource_cached("B"));
  EXPECT_EQ(cache.recency(), (Keys{"C", "B"}));
  ASSERT_TRUE(cache.read_resource_cached("D"));
  EXPECT_EQ(cache.recency(), (Keys{"B", "D"}));  // 30 + 70 fits exactly
  EXPECT_EQ(cache.used_bytes(), 100u);
  ASSERT_TRUE(cache.read_resource_cached("E"));
  EXPECT_EQ(cache.recency(), (Keys{"E"}));
  EXPECT_EQ(cache.used_bytes(), 80u);
}

// Range ends are inclusive, so 10 to 19 is ten bytes. A range of a cached resource is cut from the
// cache and counts as a use, which moves A behind B. A 500-byte resource exceeds the budget, so
// its range goes to the source and leaves the cache untouched. The last valid end for 50 bytes is
// 49, hence the error for 50.
TEST(ResourceCache, RangesOfCachedAndUncachedResources) {
  auto source = std::make_shared<FakeSource>();
  source->add("A", 50);
  source->add("B", 50);
  source->add("big", 500);
  ResourceCache cache(source, 100);
  ASSERT_TRUE(cache.read_resource_cached("A"));
  ASSERT_TRUE(cache.read_resource_cached("B"));
  const auto part = cache.read_range_cached("A", 10, 19);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->bytes,
            std::vector<std::uint8_t>(source->files["A"].bytes.begin() + 10, source->files["A"].bytes.begin() + 20));
  EXPECT_EQ(cache.recency(), (Keys{"B", "A"}));
  EXPECT_EQ(source->range_reads, 0);

  const auto big = cache.read_range_cached("big", 100, 199);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->bytes.size(), 100u);
  EXPECT_EQ(source->range_reads, 1);
  EXPECT_EQ(cache.recency(), (Keys{"B", "A"}));
  EXPECT_EQ(cache.used_bytes(), 100u);

  const auto bad = cache.read_range_cached("A", 10, 50);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid ZEFT package: requested resource range is invalid");
}

TEST(ResourceCache, ReadersGetTheirOwnCopy) {
  auto source = std::make_shared<FakeSource>();
  source->add("A", 8);
  ResourceCache cache(source, 100);
  auto first = cache.read_resource_cached("A");
  // Overwriting the returned bytes must not reach the cache; if the buffer were shared here, the
  // second read would give 0xFF values.
  first->bytes.assign(8, 0xFF);
  EXPECT_EQ(cache.read_resource_cached("A")->bytes, source->files["A"].bytes);
}

// The scheme shares the cached buffer instead of copying it: a hit hands out
// the very bytes the cache holds, read-only, and a response still on its way
// keeps them whole after the cache has evicted them.
TEST(ResourceCache, SharedReadsHoldTheCachedBufferPastEviction) {
  auto source = std::make_shared<FakeSource>();
  source->add("A", 60);
  source->add("B", 60);
  ResourceCache cache(source, 100);
  auto fresh = cache.read_resource_shared("A");
  ASSERT_TRUE(fresh);
  auto hit = cache.read_resource_shared("A");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->bytes.get(), fresh->bytes.get());  // one buffer, no copy
  EXPECT_EQ(source->whole_reads, 1);
  // 60 + 60 exceeds 100, so A has to leave while the test still holds two references to its
  // buffer.
  ASSERT_TRUE(cache.read_resource_shared("B"));  // evicts A
  EXPECT_EQ(cache.recency(), (Keys{"B"}));
  EXPECT_EQ(*hit->bytes, source->files["A"].bytes);
  // Caching off: nothing is kept, the reader holds the only reference.
  ResourceCache off(source, 0);
  auto uncached = off.read_resource_shared("A");
  ASSERT_TRUE(uncached);
  EXPECT_EQ(uncached->bytes.use_count(), 1);
}

TEST(ResourceCache, FailedReadsAreNotCached) {
  auto source = std::make_shared<FakeSource>();
  ResourceCache cache(source, 100);
  EXPECT_FALSE(cache.read_resource_cached("missing"));
  EXPECT_FALSE(cache.read_resource_cached("../x"));
  EXPECT_TRUE(cache.recency().empty());
}

// The text is a whole number of MiB, with surrounding blanks and a plus sign allowed. Values from
// 16 to 1024 are taken as given; anything outside, unreadable, empty or null falls back to 96 MiB.
// The cases 15 and 1025 sit just beyond the two limits.
TEST(CacheBudget, EnvironmentValues) {
  constexpr std::uint32_t MiB = 1024 * 1024;
  const std::vector<std::pair<const char*, std::uint32_t>> cases = {
      {" 64 ", 64 * MiB}, {"+32", 32 * MiB}, {"15", 96 * MiB},     {"1025", 96 * MiB}, {"-20", 96 * MiB},
      {"abc", 96 * MiB},  {"", 96 * MiB},    {"1024", 1024 * MiB}, {"16", 16 * MiB},   {"\xff", 96 * MiB},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(read_cache_budget(value), expected) << value;
  EXPECT_EQ(read_cache_budget(nullptr), 96 * MiB);
}

}  // namespace
}  // namespace zeft::runner
