#include "zeft/packer/packer.hpp"

#include <ostream>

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

PackerError wrap_package_error(const PackageError& error, const char* outer) {
    return PackerError{outer, {error.message()}};
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

int run_pack(const PackCommand& command, const fs::path& temp_dir, std::ostream& out, std::ostream& err) {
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

    out << "已生成：" << summary->output_path.string() << '\n'
        << "书名：" << title << '\n'
        << "窗口图标：" << (found.icon_path ? *found.icon_path : std::string("使用 Runner 默认图标")) << '\n'
        << "资源数量：" << summary->file_count << '\n'
        << "原始资源：" << summary->source_bytes << " bytes\n"
        << "成品大小：" << summary->output_bytes << " bytes\n"
        << std::flush;
    return 0;
}

int run_verify(const VerifyCommand& command, std::ostream& out, std::ostream& err) {
    auto package = open_package(command.book);
    if (!package) return report(wrap_package_error(package.error(), "无法打开 ZEFT 电子书"), err);
    auto count = verify_all_resources(*package);
    if (!count) return report(wrap_package_error(count.error(), "电子书完整性校验失败"), err);
    out << "校验通过：" << command.book << '\n'
        << "书名：" << package->metadata.title << '\n'
        << "窗口图标：" << package->metadata.icon_path.value_or("Runner 默认图标") << '\n'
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
