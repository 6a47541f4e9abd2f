/*
 * Serves whole resources from memory, reads missing ones from the source and evicts the least
 * recently used until a new one fits. recency_, resources_ and used_bytes_ describe the same
 * entries, so a change to one must be matched in the others. ResourceCache does no locking itself;
 * threads that share it go through SharedCache::lock() and keep the returned object for as long as
 * they use the cache.
 */
#include "resource_cache.hpp"

#include <algorithm>
#include <exception>
#include <limits>

#include "zeft/secure.hpp"

namespace zeft::runner {
namespace {

std::uint32_t add_saturating(std::uint32_t a, std::uint64_t b) {
  // The sum is formed in 64 bits; keep() has already refused lengths above the budget, so it
  // cannot wrap.
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

}  // namespace

SharedBytes make_shared_bytes(std::vector<std::uint8_t>&& bytes) {
  // The deleter runs when the last holder lets go, so evicting an entry does not disturb a
  // response still using it. The const_cast is valid because the vector was created non-const.
  return SharedBytes(new std::vector<std::uint8_t>(std::move(bytes)), [](const std::vector<std::uint8_t>* held) {
    auto* owned = const_cast<std::vector<std::uint8_t>*>(held);
    secure_release(*owned);
    delete owned;
  });
}

std::shared_ptr<std::vector<std::uint8_t>> make_shared_buffer(std::size_t size) {
  return std::shared_ptr<std::vector<std::uint8_t>>(new std::vector<std::uint8_t>(size),
                                                    [](std::vector<std::uint8_t>* held) {
                                                      secure_release(*held);
                                                      delete held;
                                                    });
}

// "/a\b" and "a/b" share one key. Stripping comes before the replacement, so "\a" becomes "/a" and
// keeps its slash.
std::string cache_key(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string key(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

ResourceCache::ResourceCache(std::shared_ptr<const ResourceSource> source, std::uint32_t budget_bytes)
    : source_(std::move(source)), budget_bytes_(budget_bytes) {}

// Entries are wiped when their last holder (the cache or a response still on
// its way to the page) releases them.
ResourceCache::~ResourceCache() {
  resources_.clear();
  recency_.clear();
  used_bytes_ = 0;
}

void ResourceCache::evict_front() {
  // Moved out before pop_front destroys the element, as the key is still needed for the lookup.
  const std::string key = std::move(recency_.front());
  recency_.pop_front();
  const auto it = resources_.find(key);
  if (it == resources_.end()) return;
  const std::size_t len = it->second.bytes->size();
  used_bytes_ = len >= used_bytes_ ? 0 : used_bytes_ - static_cast<std::uint32_t>(len);
  resources_.erase(it);
}

PackageResult<ResourceData> ResourceCache::read_resource_cached(std::string_view path) {
  auto shared = read_resource_shared(path);
  if (!shared) return std::unexpected(shared.error());
  // Copies the bytes, so the caller may change or wipe its result without touching the cached
  // entry.
  return ResourceData{std::move(shared->mime), *shared->bytes};
}

PackageResult<SharedResource> ResourceCache::read_resource_shared(std::string_view path) {
  const std::string key = cache_key(path);
  if (const auto it = resources_.find(key); it != resources_.end()) {
    SharedResource held{it->second.mime, it->second.bytes};
    touch_cache_entry(key);
    return held;
  }
  // The source gets the path as the caller wrote it; the normalised key serves only the cache. A
  // failed read stores nothing.
  auto data = source_->read(path);
  if (!data) return std::unexpected(data.error());
  SharedResource read{std::move(data->mime), make_shared_bytes(std::move(data->bytes))};
  // The result shares its bytes with the entry and stays valid even when keep() declines it.
  keep(key, read.mime, read.bytes);
  return read;
}

void ResourceCache::keep(std::string_view path, std::string mime, SharedBytes bytes) {
  std::string key = cache_key(path);
  const std::uint64_t len = bytes->size();
  // A resource larger than the whole budget is refused before the loop, which would otherwise
  // empty the cache for nothing. A key already held returns early, or its bytes would be counted
  // twice. With a budget of 100 and 80 used, adding 30 evicts until at most 70 remain.
  if (budget_bytes_ == 0 || len > budget_bytes_ || resources_.contains(key)) return;
  while (add_saturating(used_bytes_, len) > budget_bytes_ && !recency_.empty()) evict_front();
  used_bytes_ = add_saturating(used_bytes_, len);
  resources_.emplace(key, CachedResource{std::move(mime), std::move(bytes)});
  recency_.push_back(std::move(key));
}

PackageResult<ResourceData> ResourceCache::read_range_cached(std::string_view path, std::uint64_t start,
                                                             std::uint64_t end) {
  const std::string key = cache_key(path);
  if (const auto it = resources_.find(key); it != resources_.end()) {
    const auto& bytes = *it->second.bytes;
    // `end` is inclusive, hence the comparison with >= here and the + 1 in the copy below.
    if (start > end || end >= bytes.size())
      return std::unexpected(PackageError::invalid("requested resource range is invalid"));
    ResourceData copy{it->second.mime, std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                                                 bytes.begin() + static_cast<std::ptrdiff_t>(end) + 1)};
    touch_cache_entry(key);
    return copy;
  }
  // A miss is read straight from the source and not kept, because an entry must always be a whole
  // resource.
  return source_->read_range(path, start, end);
}

void ResourceCache::touch_cache_entry(const std::string& key) {
  if (const auto it = std::find(recency_.begin(), recency_.end(), key); it != recency_.end()) recency_.erase(it);
  recency_.push_back(key);
}

SharedCache::Locked::Locked(SharedCache& owner)
    : owner_(&owner), lock_(owner.mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}

SharedCache::Locked::~Locked() {
  // A moved-from Locked no longer owns the mutex and must not judge. The exception count is
  // compared with the one at entry, so a lock taken during unwinding is not mistaken for a
  // failure. The mutex is still held here, as lock_ is released after this body.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) owner_->broken_ = true;
}

std::optional<SharedCache::Locked> SharedCache::lock() {
  Locked locked(*this);
  // Read only once the mutex is held; returning nothing releases it again.
  if (broken_) return std::nullopt;
  return std::optional<Locked>(std::move(locked));
}

}  // namespace zeft::runner
