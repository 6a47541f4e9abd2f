// Resource tree reading and rebuilding. The rebuilt tree goes into the
// existing resource section when that section is the last one of the image,
// otherwise into a new section appended after all others.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <unistd.h>

#include "layout.hpp"

namespace platform::pe {

using namespace detail;

namespace {

// Directories may point at the same subtree more than once, so a small file could otherwise unfold
// into a huge list of leaves.
constexpr std::size_t kMaxLeaves = 65536;
constexpr std::uint32_t kResourceDirectory = 2;

// Walks the tree of type, name and language depth first and copies each leaf into out. Directory,
// name and data entry offsets are relative to base and checked against end, while the data of a
// leaf is given as an RVA and goes through layout. The image and the layout are borrowed and must
// outlive the reader.
struct Reader {
  std::span<const std::uint8_t> image;
  const Layout& layout;
  std::uint64_t base = 0;    // file offset of the root directory
  std::uint64_t end = 0;     // end of the tree's raw data
  std::uint64_t budget = 0;  // bytes of leaf data we are still willing to copy
  std::vector<Resource> out;

  // The top bit of field tells two forms apart. Clear means a numeric id, which must fit 16 bits;
  // set means the low 31 bits are an offset from base to a counted UTF-16 string. With 0x80000120
  // the string starts at base + 0x120.
  std::expected<ResourceId, PeError> name_of(std::uint32_t field, bool allow_string) {
    if ((field & 0x80000000u) == 0) {
      if (field > 0xFFFF) return error(PeErrc::Malformed, "resource id out of range");
      return ResourceId{static_cast<std::uint16_t>(field)};
    }
    if (!allow_string) return error(PeErrc::Malformed, "named resource language");
    const std::uint64_t at = base + (field & 0x7FFFFFFFu);
    // The length word has to be inside the tree before it is read; the characters are checked
    // afterwards, once their number is known.
    if (at + 2 > end) return error(PeErrc::Malformed, "resource name outside the section");
    const std::uint16_t length = le16(image, static_cast<std::size_t>(at));
    // The length counts code units, not bytes: a length of 5 needs 2 + 10 bytes from here. The sum
    // is 64-bit and cannot wrap.
    if (at + 2 + std::uint64_t{length} * 2 > end) return error(PeErrc::Malformed, "resource name outside the section");
    std::u16string name(length, u'\0');
    for (std::size_t i = 0; i < length; ++i)
      name[i] = static_cast<char16_t>(le16(image, static_cast<std::size_t>(at + 2 + 2 * i)));
    return ResourceId{std::move(name)};
  }

  // Checks one directory and recurses into its children. path carries the type and name picked at
  // the outer levels; each entry overwrites its own level, so one Resource serves the whole walk.
  // The fixed depth also bounds the recursion: a directory that points back to itself fails at
  // level 2, where a subdirectory is refused.
  std::expected<void, PeError> directory(std::uint64_t relative, int level, Resource& path) {
    const std::uint64_t at = base + relative;
    if (at + 16 > end) return error(PeErrc::Malformed, "resource directory outside the section");
    // Named entries and id entries follow the 16-byte header in one run, so the two 16-bit counts
    // are added and the whole run is checked at once.
    const std::uint64_t count =
        std::uint64_t{le16(image, static_cast<std::size_t>(at + 12))} + le16(image, static_cast<std::size_t>(at + 14));
    if (at + 16 + count * 8 > end) return error(PeErrc::Malformed, "resource directory outside the section");
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::size_t e = static_cast<std::size_t>(at + 16 + i * 8);
      auto name = name_of(le32(image, e), level < 2);
      if (!name) return std::unexpected(name.error());
      const std::uint32_t target = le32(image, e + 4);
      const bool subdirectory = (target & 0x80000000u) != 0;
      // Levels 0 and 1 must lead to subdirectories and level 2 to a data entry. Anything else
      // would leave path half filled or nest without end.
      if (subdirectory != (level < 2)) return error(PeErrc::Malformed, "resource tree is not three levels deep");
      if (level == 0) path.type = *name;
      if (level == 1) path.name = *name;
      if (subdirectory) {
        if (auto r = directory(target & 0x7FFFFFFFu, level + 1, path); !r) return r;
        continue;
      }
      // name_of was called with allow_string false at this level, so the variant holds an id and
      // std::get cannot throw.
      path.language = std::get<std::uint16_t>(*name);
      if (auto r = leaf(target, path); !r) return r;
    }
    return {};
  }

  // Reads one data entry: RVA at 0, size at 4, codepage at 8. Only the data bytes go through
  // rva_to_offset, as the entry itself is found relative to base.
  std::expected<void, PeError> leaf(std::uint32_t relative, const Resource& path) {
    const std::uint64_t at = base + relative;
    if (at + 16 > end) return error(PeErrc::Malformed, "resource data entry outside the section");
    if (out.size() >= kMaxLeaves) return error(PeErrc::Malformed, "too many resources");
    const std::uint32_t rva = le32(image, static_cast<std::size_t>(at));
    const std::uint32_t size = le32(image, static_cast<std::size_t>(at + 4));
    auto offset = rva_to_offset(layout, image.size(), rva, size);
    if (!offset) return error(PeErrc::Malformed, "resource data outside the image");
    // Entries may share the same bytes, so the total copied is limited as well as each single
    // size. Testing before subtracting keeps the unsigned budget from wrapping.
    if (size > budget) return error(PeErrc::Malformed, "resource data repeats too often");
    budget -= size;
    Resource r{path.type, path.name, path.language, le32(image, static_cast<std::size_t>(at + 8)), {}};
    r.data.assign(image.begin() + static_cast<std::ptrdiff_t>(*offset),
                  image.begin() + static_cast<std::ptrdiff_t>(*offset + size));
    out.push_back(std::move(r));
    return {};
  }
};

// Names come before ids; names in code-unit order, ids ascending.
struct IdLess {
  // index() is 1 for a string and 0 for an id. A plain variant comparison would put ids first,
  // while the directory format wants the named entries ahead of the ids. Within one kind the
  // values decide: "Alpha" before "Zeta", 3 before 14.
  bool operator()(const ResourceId& a, const ResourceId& b) const {
    if (a.index() != b.index()) return a.index() == 1;
    return a < b;
  }
};

using Tree = std::map<ResourceId, std::map<ResourceId, std::map<std::uint16_t, const Resource*>, IdLess>, IdLess>;

// Serialises the tree for a section at `rva`: directories, names, data
// entries, then the data itself, each group aligned.
Bytes build_tree(const Tree& tree, std::uint32_t rva) {
  // The first pass only adds up sizes, so the start of each group is known and the buffer is
  // allocated once. The second pass fills it through running cursors. Both passes must count
  // alike, or one group would run into the next.
  std::size_t dirs = 16 + 8 * tree.size();
  std::size_t names = 0, leaves = 0;
  // A name takes a 2-byte length and 2 bytes per code unit; an id sits in the directory entry and
  // needs no extra room. Names are not shared, so the same name under two types counts twice.
  auto name_size = [](const ResourceId& id) {
    return id.index() == 1 ? 2 + 2 * std::get<1>(id).size() : std::size_t{0};
  };
  for (const auto& [type, by_name] : tree) {
    dirs += 16 + 8 * by_name.size();
    names += name_size(type);
    for (const auto& [name, by_lang] : by_name) {
      dirs += 16 + 8 * by_lang.size();
      names += name_size(name);
      leaves += by_lang.size();
    }
  }
  // For one type, name and language, all numeric, dirs is 24 + 24 + 24 = 72. The data entry then
  // starts at 72 and the data at 88, and 5 bytes of data give a total of align_up(93, 8) = 96.
  const std::size_t names_at = dirs;
  const std::size_t entries_at = align_up(names_at + names, 8);
  std::size_t data_at = entries_at + 16 * leaves;
  std::size_t total = data_at;
  for (const auto& [type, by_name] : tree)
    for (const auto& [name, by_lang] : by_name)
      for (const auto& [lang, res] : by_lang) total = align_up(total + res->data.size(), 8);
  // The zero fill is part of the format: put_dir writes just the two counts, so the other
  // directory header fields, the last word of a data entry and the padding stay zero.
  Bytes out(total, 0);
  std::span<std::uint8_t> b(out);

  std::size_t next_dir = 0, next_name = names_at, next_entry = entries_at;
  // Claims the next directory and returns the offset of its first entry. It also moves next_dir
  // past the room for those entries, so a parent must store next_dir as its pointer before calling
  // this. The counts fit 16 bits because update_resources limits them beforehand.
  auto put_dir = [&](std::size_t count_named, std::size_t count_ids) {
    const std::size_t at = next_dir;
    put16(b, at + 12, static_cast<std::uint16_t>(count_named));
    put16(b, at + 14, static_cast<std::uint16_t>(count_ids));
    next_dir += 16 + 8 * (count_named + count_ids);
    return at + 16;
  };
  // Returns the name field for a directory entry. For a string it also writes the text at
  // next_name and advances, so it must run once per entry, just as name_size counted it.
  auto name_field = [&](const ResourceId& id) -> std::uint32_t {
    if (id.index() == 0) return std::get<0>(id);
    const auto& s = std::get<1>(id);
    const std::size_t at = next_name;
    put16(b, at, static_cast<std::uint16_t>(s.size()));
    for (std::size_t i = 0; i < s.size(); ++i) put16(b, at + 2 + 2 * i, s[i]);
    next_name += 2 + 2 * s.size();
    return 0x80000000u | static_cast<std::uint32_t>(at);
  };
  auto count_named = [](const auto& map) {
    return static_cast<std::size_t>(std::count_if(map.begin(), map.end(), [](const auto& kv) {
      if constexpr (std::is_same_v<std::decay_t<decltype(kv.first)>, ResourceId>) return kv.first.index() == 1;
      return false;
    }));
  };

  // Breadth-first: root, all type directories, all name directories.
  std::size_t root_entries = put_dir(count_named(tree), tree.size() - count_named(tree));
  // Offset of the first entry in each type directory, in tree order. The name directories are
  // written in a later loop, which needs these places again.
  std::vector<std::size_t> type_entries;
  std::size_t slot = root_entries;
  for (const auto& [type, by_name] : tree) {
    put32(b, slot, name_field(type));
    // Here next_dir is still the offset that the put_dir call below will take, so the pointer has
    // to be written first.
    put32(b, slot + 4, 0x80000000u | static_cast<std::uint32_t>(next_dir));
    slot += 8;
    type_entries.push_back(put_dir(count_named(by_name), by_name.size() - count_named(by_name)));
  }
  std::size_t t = 0;
  for (const auto& [type, by_name] : tree) {
    // Both loops go through the same map in the same order, so t picks the directory that belongs
    // to this type.
    slot = type_entries[t++];
    for (const auto& [name, by_lang] : by_name) {
      put32(b, slot, name_field(name));
      put32(b, slot + 4, 0x80000000u | static_cast<std::uint32_t>(next_dir));
      slot += 8;
      std::size_t lang_slot = put_dir(0, by_lang.size());
      for (const auto& [lang, res] : by_lang) {
        put32(b, lang_slot, lang);
        // Without the top bit the target reads as a data entry, not a subdirectory, which is what
        // Reader expects at level 2.
        put32(b, lang_slot + 4, static_cast<std::uint32_t>(next_entry));
        lang_slot += 8;
        // Offsets elsewhere in the tree count from its start, but this one is an RVA, which ties
        // the tree to its section address. With rva 0x5000 and data_at 88 the field holds 0x5058.
        put32(b, next_entry, rva + static_cast<std::uint32_t>(data_at));
        put32(b, next_entry + 4, static_cast<std::uint32_t>(res->data.size()));
        put32(b, next_entry + 8, res->codepage);
        next_entry += 16;
        std::copy(res->data.begin(), res->data.end(), out.begin() + static_cast<std::ptrdiff_t>(data_at));
        data_at = align_up(data_at + res->data.size(), 8);
      }
    }
  }
  return out;
}

// First aligned address after the section, taking the larger of its two sizes. Address 0x3000 with
// sizes 0x1234 and 0x1400 and alignment 0x1000 gives 0x4400, rounded up to 0x5000. The 64-bit
// result lets callers see an end beyond 32 bits.
std::uint64_t section_end(const SectionHeader& s, std::uint32_t alignment) {
  return align_up(std::uint64_t{s.virtual_address} + std::max(s.virtual_size, s.raw_size), alignment);
}

}  // namespace

// An image without a resource directory gives an empty list, so callers can tell it from a
// malformed tree, which is an error. Each Resource owns a copy of its data and stays valid when
// the image changes later.
std::expected<std::vector<Resource>, PeError> read_resources(std::span<const std::uint8_t> image) {
  auto layout = parse_layout(image);
  if (!layout) return std::unexpected(layout.error());
  if (layout->rva_count <= kResourceDirectory) return std::vector<Resource>{};
  const std::uint32_t rva = le32(image, layout->directory_at(kResourceDirectory));
  const std::uint32_t size = le32(image, layout->directory_at(kResourceDirectory) + 4);
  if (rva == 0 && size == 0) return std::vector<Resource>{};
  // Just the root's 16-byte header has to map here; Reader checks the rest against end as it goes.
  auto base = rva_to_offset(*layout, image.size(), rva, 16);
  if (!base) return error(PeErrc::Malformed, "resource directory outside the image");
  // The tree may use the rest of its section.
  std::uint64_t end = *base + 16;
  // The match is by file offset, and the end is capped at the file size because a header may claim
  // more raw data than the file holds.
  for (const auto& s : layout->sections) {
    if (*base >= s.raw_pointer && *base < std::uint64_t{s.raw_pointer} + s.raw_size) {
      end = std::min<std::uint64_t>(std::uint64_t{s.raw_pointer} + s.raw_size, image.size());
    }
  }
  // The budget is the file size plus 1 MiB, which leaves some room for leaves that share data: a 3
  // MiB file may yield up to 4 MiB.
  Reader reader{image, *layout, *base, end, image.size() + (std::uint64_t{1} << 20), {}};
  Resource path;
  if (auto r = reader.directory(0, 0, path); !r) return std::unexpected(r.error());
  // A member of a local is not moved implicitly on return, so without std::move all the leaf data
  // would be copied.
  return std::move(reader.out);
}

// Merges changes into the current tree and writes the result back. The work is done on a copy, so
// an error leaves image as it was. A change with the same type, name and language replaces the old
// resource; empty data stores an empty resource and does not delete it.
std::expected<void, PeError> update_resources(Bytes& image, std::span<const Resource> changes) {
  auto layout = parse_layout(image);
  if (!layout) return std::unexpected(layout.error());
  if (layout->rva_count <= kResourceDirectory) {
    return error(PeErrc::Malformed, "image has no resource data directory");
  }
  // Certificates lie at a file offset outside the sections, so cutting or extending the end of the
  // file would drop or displace them. The word at +4 is the size of the table.
  if (auto security = security_entry_offset(image); security && le32(image, *security + 4) != 0) {
    return error(PeErrc::Malformed, "remove the certificate table before changing resources");
  }
  auto existing = read_resources(image);
  if (!existing) return std::unexpected(existing.error());

  Tree tree;
  // The tree stores pointers into existing and changes, so neither may be altered before
  // build_tree has run. Changes go in second and therefore win; among duplicates in changes the
  // last one wins.
  for (const auto& r : *existing) tree[r.type][r.name][r.language] = &r;
  for (const auto& r : changes) {
    if (r.data.size() > UINT32_MAX) return error(PeErrc::Malformed, "resource is too large");
    tree[r.type][r.name][r.language] = &r;
  }
  for (const auto& [type, by_name] : tree) {
    // put_dir stores entry counts in 16 bits, so a larger map could not be written.
    if (by_name.size() > 0xFFFF || tree.size() > 0xFFFF) return error(PeErrc::Malformed, "too many resources");
    for (const auto& [name, by_lang] : by_name)
      if (by_lang.size() > 0xFFFF) return error(PeErrc::Malformed, "too many resources");
  }

  const std::size_t dir_at = layout->directory_at(kResourceDirectory);
  const std::uint32_t old_rva = le32(image, dir_at);
  const SectionHeader* last = nullptr;
  for (const auto& s : layout->sections)
    if (!last || s.virtual_address > last->virtual_address) last = &s;

  // b views the buffer of next, and a resize or insert may move that buffer. It is therefore taken
  // again after the last growth, before the header fields are patched.
  Bytes next = image;
  std::span<std::uint8_t> b(next);
  SectionHeader target;
  // Reuse needs the tree to start the section that is highest in memory and also last in the file,
  // with no bytes after it. The file can then be cut at that section's raw data and grow again
  // without moving anything else.
  const bool reuse = last && old_rva != 0 && last->virtual_address == old_rva && last->raw_pointer != 0 &&
                     std::uint64_t{last->raw_pointer} + last->raw_size >= image.size() &&
                     last->raw_pointer <= image.size() &&
                     std::none_of(layout->sections.begin(), layout->sections.end(), [&](const SectionHeader& s) {
                       return s.at != last->at && s.raw_size != 0 && s.raw_pointer >= last->raw_pointer;
                     });
  if (reuse) {
    target = *last;
    // This drops the old tree's bytes; the leaves survive as copies in existing.
    next.resize(target.raw_pointer);
  } else {
    // A new section header goes right after the last one, in free header space.
    const std::size_t slot = layout->sections_at + 40 * layout->sections.size();
    // Header space ends at size_of_headers or at the first raw data, whichever comes first. With
    // the table at 0x188 and 5 sections the slot is 0x250 and ends at 0x278, which fits below a
    // limit of 0x400. The 40 bytes must also be zero, since other header data may sit there.
    std::uint64_t limit = layout->size_of_headers;
    for (const auto& s : layout->sections)
      if (s.raw_size != 0) limit = std::min<std::uint64_t>(limit, s.raw_pointer);
    if (slot + 40 > limit || slot + 40 > image.size() ||
        !std::all_of(image.begin() + static_cast<std::ptrdiff_t>(slot),
                     image.begin() + static_cast<std::ptrdiff_t>(slot + 40), [](std::uint8_t v) { return v == 0; })) {
      return error(PeErrc::NoRoomForSection, "no free section header for the resource section");
    }
    if (layout->sections.size() >= 96) return error(PeErrc::NoRoomForSection, "too many sections");
    std::uint64_t va = layout->section_alignment;
    // Going past the end of each section, whatever the header order, keeps the new one from
    // overlapping another in memory.
    for (const auto& s : layout->sections) va = std::max(va, section_end(s, layout->section_alignment));
    if (va > UINT32_MAX) return error(PeErrc::Malformed, "image is too large");
    target.at = slot;
    target.virtual_address = static_cast<std::uint32_t>(va);
    target.raw_pointer = 0;
    const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    // Tools find resources by section name: the superseded section gives it up.
    for (const auto& s : layout->sections) {
      // The name field is 8 bytes and needs no terminator, so ".oldrsrc" fills it exactly.
      if (std::memcmp(&next[s.at], name, 8) == 0) std::memcpy(&next[s.at], ".oldrsrc", 8);
    }
    std::memcpy(&next[slot], name, 8);
    // The relocation and line number fields before this one are left alone: the slot was just
    // shown to be all zero.
    put32(b, slot + 36, 0x40000040u);  // initialised data, readable
    put16(b, layout->number_of_sections_at(), static_cast<std::uint16_t>(layout->sections.size() + 1));
    // Raw data must start at a multiple of the file alignment: 0x2A10 bytes with alignment 0x200
    // are padded to 0x2C00.
    next.resize(align_up(next.size(), layout->file_alignment), 0);
    target.raw_pointer = static_cast<std::uint32_t>(next.size());
    if (next.size() > UINT32_MAX) return error(PeErrc::Malformed, "image is too large");
  }

  // The virtual address must be settled by now, because the data entries contain RVAs based on it.
  const Bytes data = build_tree(tree, target.virtual_address);
  const std::uint64_t raw_size = align_up(data.size(), layout->file_alignment);
  // These two limits keep the 32-bit casts of the sizes and the raw pointer below from losing
  // bits.
  if (std::uint64_t{target.raw_pointer} + raw_size > UINT32_MAX ||
      std::uint64_t{target.virtual_address} + raw_size > UINT32_MAX) {
    return error(PeErrc::Malformed, "resource section is too large");
  }
  next.insert(next.end(), data.begin(), data.end());
  next.resize(target.raw_pointer + raw_size, 0);
  b = std::span<std::uint8_t>(next);

  const std::uint32_t old_raw = reuse ? target.raw_size : 0;
  // The virtual size is the exact length of the tree, while the raw size at +16 includes the file
  // padding.
  put32(b, target.at + 8, static_cast<std::uint32_t>(data.size()));
  put32(b, target.at + 12, target.virtual_address);
  put32(b, target.at + 16, static_cast<std::uint32_t>(raw_size));
  put32(b, target.at + 20, target.raw_pointer);
  put32(b, dir_at, target.virtual_address);
  put32(b, dir_at + 4, static_cast<std::uint32_t>(data.size()));
  const std::uint32_t initialised = le32(b, layout->initialized_data_at());
  // Swaps the old raw size for the new one: 0x3000 - 0x600 + 0x800 = 0x3200. A new section
  // subtracts nothing, as the superseded one stays in the file.
  put32(b, layout->initialized_data_at(), initialised - old_raw + static_cast<std::uint32_t>(raw_size));
  const std::uint64_t image_end =
      align_up(std::uint64_t{target.virtual_address} + data.size(), layout->section_alignment);
  // A reused section may have shrunk, so the size is then worked out afresh. The target is skipped
  // in the loop because layout still holds its old sizes.
  if (image_end > le32(b, layout->size_of_image_at()) || reuse) {
    std::uint64_t size_of_image = image_end;
    for (const auto& s : layout->sections)
      if (s.at != target.at) size_of_image = std::max(size_of_image, section_end(s, layout->section_alignment));
    put32(b, layout->size_of_image_at(), static_cast<std::uint32_t>(size_of_image));
  }
  image = std::move(next);
  return {};
}

// ---- file transaction ----

std::expected<ResourceUpdate, std::string> ResourceUpdate::begin(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno)));
  ResourceUpdate update;
  update.file_ = file;
  update.image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::string("read error"));
  // The list itself is dropped; reading it here makes a file that is not PE or has a broken tree
  // fail now and not at commit.
  if (auto resources = read_resources(update.image_); !resources) {
    return std::unexpected("not a usable PE image: " + resources.error().detail);
  }
  return update;
}

// Only queues the resource. Sizes and header room are checked when commit runs update_resources.
void ResourceUpdate::add(Resource resource) { pending_.push_back(std::move(resource)); }

void ResourceUpdate::discard() {
  pending_.clear();
  image_.clear();
}

// Works on a copy of image_, so after a failure the queued resources and the loaded image are
// still there.
std::expected<void, std::string> ResourceUpdate::commit() {
  Bytes image = image_;
  if (auto r = update_resources(image, pending_); !r) return std::unexpected(r.error().detail);
  // Write beside the file and rename, so a failed write leaves it as it was.
  auto sibling = file_;
  // The same directory keeps the rename within one file system, and the process id keeps two
  // processes from sharing a temporary file.
  sibling += ".update-" + std::to_string(::getpid());
  std::error_code ec;
  {
    std::ofstream out(sibling, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // Buffered bytes may fail only when flushed, on a full disk for instance. The reason is taken
    // before remove, which may change errno.
    if (!out || !out.flush()) {
      const std::string reason = std::strerror(errno);
      std::filesystem::remove(sibling, ec);
      return std::unexpected(reason);
    }
  }
  // The new file starts with default permissions, so those of the old file are copied before the
  // rename puts it in place.
  std::filesystem::permissions(sibling, std::filesystem::status(file_, ec).permissions(), ec);
  std::filesystem::rename(sibling, file_, ec);
  if (ec) {
    // A separate code keeps the clean-up from overwriting the rename error that is reported below.
    std::error_code ignore;
    std::filesystem::remove(sibling, ignore);
    return std::unexpected(ec.message());
  }
  pending_.clear();
  return {};
}

}  // namespace platform::pe
