/*
 * Checks the export commands from their names down to files on disk. One registry is only asked
 * whether each name is bound; a second one is bound to a service staged in a scratch folder, so
 * the test can read back what the handlers wrote. Calls go through argument extraction first, and
 * the session id from the start command feeds the writes that follow.
 */
#include <gtest/gtest.h>

#include "studio/dispatcher/args.hpp"
#include "studio/dispatcher/arguments_text.hpp"
#include "studio/dispatcher/command_table.hpp"
#include "studio/export/export_commands.hpp"
#include "studio/export/export_service.hpp"
#include "test_support.hpp"

namespace {

using namespace export_test;

// Stands in for the caller of a command: it answers a fixed label and ignores events, exit
// requests and asset paths.
class NullContext : public studio::CommandContext {
 public:
  const std::string& caller_label() const override { return label_; }
  void emit_event(std::string_view, const studio::Json&) override {}
  void exit_app(int) override {}
  void allow_asset_path(const std::filesystem::path&) override {}

 private:
  std::string label_ = "main";
};

TEST(ExportCommands, EveryCommandIsBoundAndRoutesArguments) {
  studio::CommandRegistry registry;
  studio::register_export_commands(registry);
  for (const char* name : {"zeft_toolchain_status", "zeft_export_start", "zeft_export_write", "zeft_export_write_batch",
                           "zeft_export_write_frames", "zeft_export_cancel", "zeft_export_commit_directory",
                           "zeft_export_finish", "zeft_default_output_path", "zeft_reveal_in_folder"}) {
    EXPECT_NE(registry.find(name), nullptr) << name;
  }

  ScratchDir scratch;
  studio::exporting::ExportConfig config;
  // Staging inside the scratch folder makes each written file reachable as session/web/path.
  config.staging_root = scratch.path();
  studio::exporting::ExportService service(config);
  studio::CommandRegistry own;
  studio::exporting::bind_export_commands(own, service);
  NullContext context;
  const auto call = [&](const char* name, studio::Json args) {
    // The named JSON values are matched against the command's own spec, so a wrong argument name
    // in the spec shows up here and not only in the handler.
    auto extracted = studio::extract_args(*studio::find_command_spec(name), studio::Payload{std::move(args)});
    EXPECT_TRUE(extracted.has_value());
    return (*own.find(name))(*extracted, context);
  };
  auto id = call("zeft_export_start", {{"title", "T"}});
  ASSERT_TRUE(id.has_value());
  // The id is both the argument of later commands and the name of the session's staging folder.
  const std::string session = std::get<studio::Json>(*id).get<std::string>();
  auto written = call("zeft_export_write", {{"session", session}, {"path", "a/b.txt"}, {"dataBase64", base64("hi")}});
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(std::get<studio::Json>(*written).is_null());
  EXPECT_EQ(read_file(scratch.path() / session / "web" / "a" / "b.txt"), "hi");
  // A batch as the shell hands it over: the raw argument text, read by the fast reader.
  const std::string batch = R"({"session":")" + session +
                            R"(","paths":["index.html","assets/p/1.jpg"],"dataBase64":[")" + base64("<html>") +
                            R"(",")" + base64("jpg") + R"("]})";
  // The text is pasted together without escaping, which works because the id made from "T" and the
  // base64 texts hold no quotes or backslashes.
  auto batched = call("zeft_export_write_batch", studio::parse_arguments_text(batch));
  ASSERT_TRUE(batched.has_value()) << batched.error();
  EXPECT_EQ(read_file(scratch.path() / session / "web" / "index.html"), "<html>");
  EXPECT_EQ(read_file(scratch.path() / session / "web" / "assets" / "p" / "1.jpg"), "jpg");
  auto gone = call("zeft_export_cancel", {{"session", "missing"}});
  ASSERT_FALSE(gone.has_value());
  // The service's error text must reach the caller unchanged through the command layer.
  EXPECT_EQ(gone.error(), "导出会话已失效，请重新发起导出。");
}

}  // namespace
