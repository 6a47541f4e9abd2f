/*
 * Turns a runner executable into a temporary copy ready for packing and gives that copy its icons.
 * prepare_runner_copy has to run first: it makes the copy and strips the certificate directory of
 * a PE image, and write_icon_resources then edits the same path in place. ELF images go through
 * both steps without a change to their bytes. Failures travel back as PackerError values holding a
 * message and its causes. prepare_runner_copy deletes its copy when it fails, while
 * write_icon_resources leaves the file for its caller to remove.
 */
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/image.hpp"
#include "platform/pe.hpp"
#include "zeft/packer/runner_prep.hpp"

namespace zeft::packer {
namespace fs = std::filesystem;

namespace {

std::unexpected<PackerError> fail(std::string message, std::vector<std::string> causes = {}) {
  return std::unexpected(PackerError{std::move(message), std::move(causes)});
}

std::string system_error_text(int error) { return std::strerror(error); }

// The size test comes first, so an image shorter than four bytes gives false without an
// out-of-range read.
bool is_elf(std::span<const std::uint8_t> image) {
  return image.size() >= 4 && image[0] == 0x7F && image[1] == 'E' && image[2] == 'L' && image[3] == 'F';
}

// Copies `from` to the new file `to`, which must not exist yet (no link is
// followed); the copy takes the source's permission bits.
std::expected<void, int> copy_new_file(const fs::path& from, const fs::path& to) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(from.c_str(), "rb"), std::fclose);
  if (!in) return std::unexpected(errno);
  // The x mode makes fopen fail with EEXIST when the target exists, and prepare_runner_copy relies
  // on that code. The source is opened before this, so a missing source creates no target.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(to.c_str(), "wbx"), std::fclose);
  if (!out) return std::unexpected(errno);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (got > 0 && std::fwrite(buffer.data(), 1, got, out.get()) != got) return std::unexpected(errno);
    // A short read means end of file or an error, and ferror tells which. A source of 70000 bytes
    // gives 65536 and then 4464, which ends the loop.
    if (got < buffer.size()) {
      if (std::ferror(in.get())) return std::unexpected(errno ? errno : EIO);
      break;
    }
  }
  // Flushing here reports a failed write of buffered bytes; the closing done by the deleter has no
  // way to return one.
  if (std::fflush(out.get()) != 0) return std::unexpected(errno);
  std::error_code ec;
  fs::permissions(to, fs::status(from, ec).permissions() & fs::perms::mask, ec);
  return {};
}

std::string pe_message(platform::pe::PeErrc code) {
  using platform::pe::PeErrc;
  switch (code) {
    case PeErrc::MissingMz:
      return "Runner 不是有效的 Windows EXE（缺少 MZ 头）";
    case PeErrc::HeaderIncomplete:
      return "Runner 的 PE 头不完整";
    case PeErrc::MissingPe:
      return "Runner 不是有效的 Windows EXE（缺少 PE 头）";
    case PeErrc::HeaderOffsetOverflow:
      return "PE 头偏移溢出";
    case PeErrc::UnsupportedOptionalHeader:
      return "Runner 使用了不支持的 PE 可选头格式";
    case PeErrc::SecurityOffsetOverflow:
      return "PE 安全目录偏移溢出";
    case PeErrc::CertificateInvalid:
      return "Runner 的 Authenticode 证书目录无效";
    case PeErrc::CertificateOutOfRange:
      return "Runner 的 Authenticode 证书目录超出文件范围";
    default:
      return "Runner 的 PE 头不完整";
  }
}

}  // namespace

fs::path prepared_runner_path(const fs::path& temp_dir) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch counts as 0, which keeps a minus sign out of the name. Process ID
  // and nanoseconds together keep runs apart, and the flow tests look for leftovers by this name
  // prefix.
  const auto nanos =
      since_epoch.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return temp_dir / ("zeft-runner-prepared-" + std::to_string(::getpid()) + "-" + std::to_string(nanos) + ".exe");
}

// The returned flag tells prepare_runner_copy whether the changed image has to be written back to
// disk.
std::expected<bool, PackerError> strip_authenticode_directory(std::vector<std::uint8_t>& image) {
  if (is_elf(image)) return false;  // an ELF reader stub carries no Authenticode directory
  auto cut = platform::pe::strip_certificate_directory(image);
  if (!cut) return fail(pe_message(cut.error().code));
  return *cut;
}

// On success the copy stays on disk and its removal passes to the caller.
std::expected<fs::path, PackerError> prepare_runner_copy(const fs::path& runner, const fs::path& temp_dir) {
  const fs::path prepared = prepared_runner_path(temp_dir);
  auto remove_copy = [&] {
    std::error_code ignored;
    fs::remove(prepared, ignored);
  };
  if (auto copied = copy_new_file(runner, prepared); !copied) {
    // The copy may exist half-written; an existing file of another run is never ours.
    if (copied.error() != EEXIST) remove_copy();
    return fail("无法创建临时 Runner：" + prepared.string(), {system_error_text(copied.error())});
  }
  std::vector<std::uint8_t> image;
  {
    // The inner scope closes this stream before the same path is opened for writing below.
    std::ifstream in(prepared, std::ios::binary);
    if (!in) {
      // errno is saved first because removing the copy may overwrite it.
      const int error = errno;
      remove_copy();
      return fail("无法读取临时 Runner：" + prepared.string(), {system_error_text(error)});
    }
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      remove_copy();
      return fail("无法读取临时 Runner：" + prepared.string(), {system_error_text(EIO)});
    }
  }
  auto cut = strip_authenticode_directory(image);
  if (!cut) {
    remove_copy();
    return std::unexpected(cut.error());
  }
  if (*cut) {
    // Truncation matters because the stripped image is shorter: without it the old tail would stay
    // in the file.
    std::ofstream out(prepared, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // The explicit flush brings a full disk to light here; the stream's destructor could not
    // report it.
    if (!out || !out.flush()) {
      const int error = errno ? errno : EIO;
      remove_copy();
      return fail("无法写回已清除签名的临时 Runner：" + prepared.string(), {system_error_text(error)});
    }
  }
  return prepared;
}

// Each frame is resized from the one decoded picture, not from the previous frame, so scaling
// losses do not add up. One failed size discards the frames made so far.
std::expected<std::vector<IconFrame>, PackerError> render_icon_frames(const fs::path& icon) {
  auto decoded = platform::image::decode_file(icon);
  if (!decoded) return fail("无法读取 HTML 图标：" + icon.string(), {decoded.error()});
  std::vector<IconFrame> frames;
  for (const std::uint32_t size : ICON_FRAME_SIZES) {
    auto resized = platform::image::resize_lanczos3(*decoded, size, size);
    if (!resized) return fail("无法生成 Windows 图标 PNG 帧", {resized.error()});
    auto png = platform::image::encode_png(*resized);
    if (!png) return fail("无法生成 Windows 图标 PNG 帧", {png.error()});
    frames.push_back(IconFrame{std::move(*png), size, size, 32});
  }
  return frames;
}

// The result is a 6-byte header plus 14 bytes per frame, so seven frames take 6 + 14 * 7 = 104
// bytes. The count field has 16 bits, hence the limit.
std::expected<std::vector<std::uint8_t>, PackerError> build_icon_group(std::span<const IconFrame> frames) {
  if (frames.size() >= 65536) return fail("图标帧数量过多");
  std::vector<std::uint8_t> group;
  // Writes the low byte first and drops bits above 16. A 32-bit size therefore needs two calls:
  // 0x00012345 becomes 45 23 and then 01 00.
  auto put16 = [&](std::uint32_t v) {
    group.push_back(static_cast<std::uint8_t>(v));
    group.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put16(0);
  put16(1);
  put16(static_cast<std::uint32_t>(frames.size()));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const IconFrame& f = frames[i];
    // The ID written below must fit in 16 bits; with a first ID of 101, index 65434 would be the
    // last one accepted.
    if (i > 65535u - FIRST_ICON_ID) return fail("图标帧编号超出范围");
    if (f.png.size() > UINT32_MAX) return fail("图标帧过大");
    // One byte cannot hold 256, and the icon format reads 0 as 256.
    group.push_back(f.width >= 256 ? 0 : static_cast<std::uint8_t>(f.width));
    group.push_back(f.height >= 256 ? 0 : static_cast<std::uint8_t>(f.height));
    group.push_back(0);  // colour count
    group.push_back(0);  // reserved
    put16(1);            // planes
    put16(f.bit_count);
    put16(static_cast<std::uint32_t>(f.png.size()));
    put16(static_cast<std::uint32_t>(f.png.size() >> 16));
    // This number ties the entry to the icon resource that write_icon_resources adds under the
    // same ID.
    put16(FIRST_ICON_ID + static_cast<std::uint32_t>(i));
  }
  return group;
}

// Frames and group are built before the runner is looked at, so an unreadable icon is an error for
// an ELF stub too.
std::expected<void, PackerError> write_icon_resources(const fs::path& prepared_runner, const fs::path& icon) {
  auto frames = render_icon_frames(icon);
  if (!frames) return std::unexpected(frames.error());
  // The group must be built before the loop below moves the PNG data away, because it records each
  // PNG's size.
  auto group = build_icon_group(*frames);
  if (!group) return std::unexpected(group.error());

  {
    // An ELF reader stub shows its icon from the book itself; it takes no resources.
    std::ifstream in(prepared_runner, std::ios::binary);
    std::array<std::uint8_t, 4> magic{};
    in.read(reinterpret_cast<char*>(magic.data()), 4);
    // A file under four bytes leaves the stream failed and goes on to the resource update.
    if (in && is_elf(magic)) return {};
  }

  namespace pe = platform::pe;
  auto update = pe::ResourceUpdate::begin(prepared_runner);
  if (!update) return fail("无法更新 EXE 图标资源：" + prepared_runner.string(), {update.error()});
  // A failure is only noted inside the loop, so that an update once begun ends in exactly one
  // discard or commit.
  std::optional<PackerError> failure;
  for (std::size_t i = 0; i < frames->size(); ++i) {
    if (i > 65535u - FIRST_ICON_ID) {
      failure = PackerError{"图标帧数量超出 Windows EXE 资源上限", {}};
      break;
    }
    if ((*frames)[i].png.size() > UINT32_MAX) {
      failure = PackerError{"图标帧过大", {}};
      break;
    }
    update->add({pe::kRtIcon, static_cast<std::uint16_t>(FIRST_ICON_ID + i), 0, 0, std::move((*frames)[i].png)});
  }
  if (!failure) {
    if (group->size() > UINT32_MAX) {
      failure = PackerError{"图标目录过大", {}};
    } else {
      update->add({pe::kRtGroupIcon, ICON_GROUP_ID, 0, 0, std::move(*group)});
    }
  }
  if (failure) {
    update->discard();
    return std::unexpected(*failure);
  }
  if (auto committed = update->commit(); !committed) return fail("提交 EXE 图标资源失败", {committed.error()});
  return {};
}

}  // namespace zeft::packer
