/*
 * Turns argv into a PackCommand or a VerifyCommand, or into an exit status once CLI11 has printed
 * its text. CLI11 writes into local variables while it parses, so they must outlive the parse
 * call. Width and height travel as text: the validator checks them during the parse, and the same
 * function converts them afterwards.
 */
#include "zeft/packer/command_line.hpp"

#include <CLI/CLI.hpp>

namespace zeft::packer {

bool parse_strict_u32(const std::string& text, std::uint32_t& value) {
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps v within 32 bits before the next step, so v * 10 + 9 cannot
    // overflow 64 bits however long the text is. "4294967296" fails at its last digit, and value
    // stays untouched.
    if (v > UINT32_MAX) return false;
  }
  value = static_cast<std::uint32_t>(v);
  return true;
}

ParsedCommandLine parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"ZEFT 加密电子书单文件打包器", kProgramName};
  app.set_version_flag("-V,--version", std::string(kProgramName) + " " + kProgramVersion);
  app.require_subcommand(1);
  app.failure_message(CLI::FailureMessage::help);

  const CLI::Validator u32_decimal(
      [](std::string& text) -> std::string {
        std::uint32_t ignored = 0;
        // CLI11 reads an empty string as success and other text as the error message.
        return parse_strict_u32(text, ignored) ? std::string{}
                                               : "'" + text + "' is not an unsigned 32-bit decimal number";
      },
      "", "u32");

  PackCommand pack;
  std::string title, author, width = "1280", height = "800";
  auto* pack_cmd = app.add_subcommand("pack", "将 QV-3dBook 导出的 html 目录打包为单一 EXE。");
  pack_cmd->add_option("--input", pack.input)->required()->type_name("INPUT");
  pack_cmd->add_option("--runner", pack.runner)->required()->type_name("RUNNER");
  pack_cmd->add_option("--output", pack.output)->required()->type_name("OUTPUT");
  auto* title_opt =
      pack_cmd->add_option("--title", title, "显式覆盖自动读取的 HTML/电子书配置标题。")->type_name("TITLE");
  auto* author_opt =
      pack_cmd->add_option("--author", author, "显式覆盖自动读取的 HTML/电子书配置作者。")->type_name("AUTHOR");
  pack_cmd->add_option("--width", width)->type_name("WIDTH")->check(u32_decimal)->capture_default_str();
  pack_cmd->add_option("--height", height)->type_name("HEIGHT")->check(u32_decimal)->capture_default_str();

  VerifyCommand verify;
  auto* verify_cmd = app.add_subcommand("verify", "验证成品 EXE 的加密包完整性；不会导出任何书籍资源。");
  verify_cmd->add_option("--book", verify.book)->required()->type_name("BOOK");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version also arrive as exceptions, with status 0; the other CLI11 codes all become
    // 2.
    const int status = app.exit(e, out, err);
    return {std::nullopt, status == 0 ? 0 : 2};
  }
  if (verify_cmd->parsed()) return {Cli{verify}, 0};
  // count() tells an option that was not given from one given as empty text.
  if (title_opt->count() > 0) pack.title = title;
  if (author_opt->count() > 0) pack.author = author;
  // The result needs no check: the validator has accepted a given value, and the default is a
  // plain decimal.
  parse_strict_u32(width, pack.width);
  parse_strict_u32(height, pack.height);
  return {Cli{pack}, 0};
}

}  // namespace zeft::packer
