#include "zeft/packer/packer.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/paths.hpp"
#include "zeft/packer/metadata.hpp"
#include "zeft/packer/runner_prep.hpp"
#include "zeft/reader.hpp"
#include "zeft/writer.hpp"

namespace zeft::packer {
namespace fs = std::filesystem;

namespace {

int report(const PackerError& error, std::ostream& err) {
  err << format_error_report(error) << std::flush;
  return 1;
}

std::string terminal_safe_text(std::string_view text);

// Package errors may quote paths from the package: printed escaped.
PackerError wrap_package_error(const PackageError& error, const char* outer) {
  return PackerError{outer, {terminal_safe_text(error.message())}};
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The usual mistakes of a pack, caught before anything is written or
// removed, each named with its path. A missing runner is not among them: it
// fails where the runner is copied, like any other unreadable runner.
std::optional<std::string> refuse_pack_paths(const PackCommand& given) {
  struct {
    fs::path input, output;
  } const command{given.input, given.output};
  std::error_code ec;
  const bool input_is_directory = fs::is_directory(command.input, ec);
  if (input_is_directory) {
    std::error_code ec_in;
    std::error_code ec_out;
    const fs::path input = fs::weakly_canonical(command.input, ec_in);
    const fs::path output = fs::weakly_canonical(fs::absolute(command.output, ec_out), ec_out);
    if (!ec_in && !ec_out) {
      if (output == input) return "output is the input directory: " + command.output.string();
      const fs::path inside = output.lexically_relative(input);
      if (!inside.empty() && *inside.begin() != "..") {
        return "output lies inside the input directory (the next pack would take it in): " + command.output.string();
      }
    }
  }
  if (fs::is_directory(fs::symlink_status(command.output, ec))) {
    return "output is a directory: " + command.output.string();
  }
  if (!input_is_directory) return std::nullopt;  // the writer names what is wrong with it
  const fs::path entry = command.input / "index.html";
  if (fs::is_symlink(fs::symlink_status(entry, ec))) {
    return "entry file is a link, and links are not packed: " + entry.string();
  }
  return std::nullopt;
}

std::string terminal_safe_text(std::string_view text) { return terminal_safe(text); }

// The bidirectional formatting character whose UTF-8 form starts at `at`
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), else 0.
char32_t bidi_control_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0; };
  if (byte(0) == 0xD8 && byte(1) == 0x9C) return 0x061C;
  if (byte(0) != 0xE2) return 0;
  const unsigned b1 = byte(1), b2 = byte(2);
  if (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) return 0x2000 + (b2 - 0x80);
  if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return 0x2040 + (b2 - 0x80);
  return 0;
}

}  // namespace

std::string terminal_safe(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // C1 controls (U+0080 to U+009F) start sequences in many terminals too.
      const auto c1 = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out += kHex[c1 >> 4];
      out += kHex[c1 & 15];
    } else if (const char32_t bidi = bidi_control_at(text, i)) {
      // Bidirectional formatting reorders what follows ("report\u202efdp.exe"
      // reads as a PDF): shown as an escape, like the controls above.
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(bidi >> shift) & 15];
      i += bidi == 0x061C ? 1 : 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {}  // namespace

int run_pack(const PackCommand& command, const fs::path& temp_dir, std::ostream& out, std::ostream& err) {
  if (auto refused = refuse_pack_paths(command)) return report(PackerError{"打包电子书失败", {*refused}}, err);
  const fs::path input = command.input;
  const DiscoveredMetadata found = discover_book_metadata(input);
  const std::string title = resolve_book_title(command.title, found.title, input);
  const std::string author = resolve_book_author(command.author, found.author);

  auto prepared = prepare_runner_copy(command.runner, temp_dir);
  if (!prepared) return report(prepared.error().wrap("写入电子书 EXE 图标失败"), err);
  if (found.icon_path) {
    if (auto written = write_icon_resources(*prepared, input / *found.icon_path); !written) {
      remove_quietly(*prepared);
      return report(written.error().wrap("写入电子书 EXE 图标失败"), err);
    }
  }

  PackOptions options;
  options.input_dir = input;
  options.runner_path = *prepared;
  options.output_path = command.output;
  options.title = title;
  options.author = author;
  options.icon_path = found.icon_path;
  options.width = command.width;
  options.height = command.height;
  auto summary = pack_book(options);
  remove_quietly(*prepared);
  if (!summary) return report(wrap_package_error(summary.error(), "打包电子书失败"), err);

  out << "已生成：" << terminal_safe(summary->output_path.string()) << '\n'
      << "书名：" << terminal_safe(title) << '\n'
      << "窗口图标：" << terminal_safe(found.icon_path ? *found.icon_path : std::string("使用 Runner 默认图标")) << '\n'
      << "资源数量：" << summary->file_count << '\n'
      << "原始资源：" << summary->source_bytes << " bytes\n"
      << "成品大小：" << summary->output_bytes << " bytes\n"
      << std::flush;
  return 0;
}

int run_verify(const VerifyCommand& command, std::ostream& out, std::ostream& err) {
  // The records are verified while the manifest is still being read.
  auto [package, count] = open_and_verify(command.book);
  if (!package) return report(wrap_package_error(package.error(), "无法打开 ZEFT 电子书"), err);
  if (!count) return report(wrap_package_error(count.error(), "电子书完整性校验失败"), err);
  // Texts from the package are the package author's: escaped, they cannot
  // drive the terminal.
  out << "校验通过：" << terminal_safe(command.book) << '\n'
      << "书名：" << terminal_safe(package->metadata.title) << '\n'
      << "窗口图标：" << terminal_safe(package->metadata.icon_path.value_or("Runner 默认图标")) << '\n'
      << "资源数量：" << *count << '\n'
      << std::flush;
  return 0;
}

int run_packer(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  auto parsed = parse_command_line(argc, argv, out, err);
  if (!parsed.cli) return parsed.exit_status;
  if (const auto* verify = std::get_if<VerifyCommand>(&*parsed.cli)) return run_verify(*verify, out, err);
  const auto& pack = std::get<PackCommand>(*parsed.cli);
  // The prepared runner lives in the private per-user temp root.
  auto temp_dir = platform::private_temp_root();
  if (!temp_dir) {
    return report(PackerError{"写入电子书 EXE 图标失败", {"无法创建临时 Runner：" + temp_dir.error()}}, err);
  }
  return run_pack(pack, *temp_dir, out, err);
}

}  // namespace zeft::packer
