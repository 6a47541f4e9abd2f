// Stages a book directory through the export commands, exactly as the pages
// do (one zeft_export_write per file), and finishes it into a book program
// with the toolchain beside the studio.
// Usage: real_run_driver <book-dir> <studio-dir> <staging-root> <output>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "studio/dispatcher/command_table.hpp"
#include "studio/export/export_commands.hpp"
#include "studio/export/export_service.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;

namespace {
// Lets commands run from a console program: events, exit requests and asset permissions are
// accepted and dropped, and only the label carries a value.
class NullContext : public studio::CommandContext {
 public:
  const std::string& caller_label() const override { return label_; }
  void emit_event(std::string_view, const studio::Json&) override {}
  void exit_app(int) override {}
  void allow_asset_path(const fs::path&) override {}

 private:
  std::string label_ = "main";
};
}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 means wrong usage, 1 a refused command and 0 a finished book program.
  if (argc != 5) return 2;
  const fs::path book = argv[1];
  studio::exporting::ExportConfig config;
  config.staging_root = fs::path(argv[3]);
  config.toolchain.resource_dir = fs::path(argv[2]);
  config.toolchain.working_dir = fs::current_path();
  studio::exporting::ExportService service(config);
  studio::CommandRegistry registry;
  // Binding has to come before the first call, which looks its handler up in this registry.
  studio::exporting::bind_export_commands(registry, service);
  NullContext context;
  // Takes a command through its table entry: the spec turns the JSON into arguments, then the
  // bound handler runs with them. The name must be in both the table and the registry, because the
  // results are dereferenced directly.
  const auto call = [&](const char* name, studio::Json args) {
    auto extracted = studio::extract_args(*studio::find_command_spec(name), studio::Payload{std::move(args)});
    return (*registry.find(name))(*extracted, context);
  };

  auto status = call("zeft_toolchain_status", studio::Json::object());
  // Printed for information; an unavailable toolchain does not end the run at this point.
  std::printf("toolchain: %s\n", std::get<studio::Json>(*status).dump().c_str());
  auto started = call("zeft_export_start", {{"title", "示例书刊"}});
  // The comma expression prints the error and then yields 1 as the exit status.
  if (!started) return std::fprintf(stderr, "start: %s\n", started.error().c_str()), 1;
  const std::string session = std::get<studio::Json>(*started).get<std::string>();

  for (const auto& entry : fs::recursive_directory_iterator(book)) {
    if (!entry.is_regular_file()) continue;
    // Paths are sent relative to the book folder and with forward slashes on every platform, so a
    // file in its assets folder goes out as assets/name.
    const std::string rel = fs::relative(entry.path(), book).generic_string();
    auto written =
        call("zeft_export_write", {{"session", session},
                                   {"path", rel},
                                   {"dataBase64", export_test::base64(export_test::read_file(entry.path()))}});
    if (!written) return std::fprintf(stderr, "write %s: %s\n", rel.c_str(), written.error().c_str()), 1;
  }
  // A page image makes it a 3D flip-book project.
  const std::string page = "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/>";
  // Uses the same session as the book's own files, so it has to be written before finish.
  if (!call("zeft_export_write", {{"session", session},
                                  {"path", "assets/page-images/page-1.svg"},
                                  {"dataBase64", export_test::base64(page)}})) {
    return 1;
  }
  auto finished = call("zeft_export_finish", {{"session", session}, {"outputPath", std::string(argv[4])}});
  if (!finished) return std::fprintf(stderr, "finish: %s\n", finished.error().c_str()), 1;
  // The finish command answers with a JSON string, the path of the program.
  std::printf("book program: %s\n", std::get<studio::Json>(*finished).get<std::string>().c_str());
  return 0;
}
