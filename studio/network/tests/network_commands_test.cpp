/*
 * Checks that the network commands are registered and can be called with JSON arguments through
 * the dispatcher types. The called commands get addresses that are refused early, so no server is
 * needed. RecordingContext takes the place of the application and collects events and exit
 * requests, which lets the test show that a refused update causes neither.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "studio/dispatcher/command_table.hpp"
#include "studio/network/network_commands.hpp"

namespace {

class RecordingContext : public studio::CommandContext {
 public:
  const std::string& caller_label() const override { return label_; }
  void emit_event(std::string_view event, const studio::Json& payload) override {
    events.push_back(std::string(event) + " " + payload.dump());
  }
  void exit_app(int status) override { exits.push_back(status); }
  void allow_asset_path(const std::filesystem::path&) override {}
  std::vector<std::string> events;
  std::vector<int> exits;

 private:
  std::string label_ = "main";
};

// Passes the arguments through the command's own spec before calling the handler. The spec and the
// handler are dereferenced directly, so the name must belong to a registered command.
studio::CommandResult call(const studio::CommandRegistry& registry, const char* name, studio::Json args,
                           RecordingContext& context) {
  auto extracted = studio::extract_args(*studio::find_command_spec(name), studio::Payload{std::move(args)});
  EXPECT_TRUE(extracted.has_value());
  return (*registry.find(name))(*extracted, context);
}

TEST(NetworkCommands, BoundAndAnsweringThroughTheDispatcherTypes) {
  studio::CommandRegistry registry;
  studio::register_network_commands(registry);
  for (const char* name : {"fetch_remote_text", "fetch_remote_form", "fetch_remote_binary", "fetch_vyleaf_cover",
                           "download_and_install_update"}) {
    EXPECT_NE(registry.find(name), nullptr) << name;
  }
  RecordingContext context;
  auto form = call(registry, "fetch_remote_form", {{"url", "file:///etc/passwd"}, {"formBody", "a=1"}}, context);
  ASSERT_FALSE(form.has_value());
  EXPECT_EQ(form.error(), "仅支持 HTTP 或 HTTPS 链接。");

  // The checksum is null here and absent in the next call; both forms must get through argument
  // extraction to reach the address check.
  auto update = call(registry, "download_and_install_update",
                     {{"url", "http://qv-daverazez.com/setup.exe"}, {"version", "1.0"}, {"sha256", nullptr}}, context);
  ASSERT_FALSE(update.has_value());
  EXPECT_EQ(update.error(), "更新地址必须使用 HTTPS。");
  // HTTPS is satisfied this time, so the host check is what answers.
  auto foreign = call(registry, "download_and_install_update",
                      {{"url", "https://example.org/setup.exe"}, {"version", "1.0"}}, context);
  EXPECT_EQ(foreign.error(), "更新下载地址不属于官方站点，已拒绝。");
  EXPECT_TRUE(context.events.empty());
  EXPECT_TRUE(context.exits.empty());
}

}  // namespace
