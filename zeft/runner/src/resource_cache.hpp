#pragma once
// The decoded-resource cache: whole plain resources kept in least-recently-used
// order within a byte budget, shared by the scheme handler, the attachment saver
// and the start-up preload behind one mutex.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "resource_source.hpp"

namespace zeft::runner {

// Plain bytes held by the cache and handed to responses without a copy: never
// changed once made, and overwritten with zeros when the last holder lets go.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
SharedBytes make_shared_bytes(std::vector<std::uint8_t>&& bytes);
// A buffer of `size` bytes still to be filled (by one writer, before it is
// shared as SharedBytes), wiped like them when its last holder lets go.
std::shared_ptr<std::vector<std::uint8_t>> make_shared_buffer(std::size_t size);

struct SharedResource {
  std::string mime;
  SharedBytes bytes;  // never null
};

// Leading '/' removed, then every '\' turned into '/'; nothing else.
std::string cache_key(std::string_view path);

class ResourceCache {
 public:
  ResourceCache(std::shared_ptr<const ResourceSource> source, std::uint32_t budget_bytes);
  ~ResourceCache();  // zeroes every entry
  ResourceCache(const ResourceCache&) = delete;
  ResourceCache& operator=(const ResourceCache&) = delete;

  // A copy of the whole plain resource, through the cache.
  PackageResult<ResourceData> read_resource_cached(std::string_view path);
  // The same read, sharing the cached buffer instead of copying it.
  PackageResult<SharedResource> read_resource_shared(std::string_view path);
  PackageResult<ResourceData> read_range_cached(std::string_view path, std::uint64_t start, std::uint64_t end);
  PackageResult<ResourceInfo> lookup(std::string_view path) const { return source_->lookup(path); }
  bool holds(std::string_view path) const { return resources_.contains(cache_key(path)); }
  // Keeps a whole resource read outside the cache (sent while it was read)
  // when it fits the budget and is not held already.
  void keep(std::string_view path, std::string mime, SharedBytes bytes);
  const std::shared_ptr<const ResourceSource>& source() const { return source_; }
  void touch_cache_entry(const std::string& key);

  std::uint32_t used_bytes() const { return used_bytes_; }
  std::uint32_t budget_bytes() const { return budget_bytes_; }
  // Least recently used first.
  std::vector<std::string> recency() const { return {recency_.begin(), recency_.end()}; }

 private:
  struct CachedResource {
    std::string mime;
    SharedBytes bytes;
  };
  void evict_front();

  std::deque<std::string> recency_;
  std::unordered_map<std::string, CachedResource> resources_;
  std::shared_ptr<const ResourceSource> source_;
  std::uint32_t used_bytes_ = 0;
  std::uint32_t budget_bytes_ = 0;
};

// The cache behind its mutex. A failure that escapes while the lock is held
// leaves the lock broken for the rest of the run; it is never cleared.
class SharedCache {
 public:
  SharedCache(std::shared_ptr<const ResourceSource> source, std::uint32_t budget_bytes)
      : cache_(std::move(source), budget_bytes) {}

  class Locked {
   public:
    explicit Locked(SharedCache& owner);
    ~Locked();
    Locked(Locked&&) noexcept = default;
    Locked& operator=(Locked&&) = delete;
    ResourceCache* operator->() { return &owner_->cache_; }
    ResourceCache& operator*() { return owner_->cache_; }

   private:
    SharedCache* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  // Nothing when the lock is broken.
  std::optional<Locked> lock();
  void mark_broken() { broken_ = true; }

 private:
  std::mutex mutex_;
  bool broken_ = false;
  ResourceCache cache_;
};

}  // namespace zeft::runner
