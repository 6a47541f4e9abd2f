/*
 * Checks how the JSON arguments of a child view request become typed options or an error text.
 * Each test passes an object to parse_child_view_options and reads either the options or error()
 * from the result. Position and size are forgiving and get clamped or defaulted, while switches
 * and colours of the wrong type refuse the whole request. The colour parser is also tested
 * directly, since it reports bad text as an empty optional instead of a message.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/shell/child_view_options.hpp"

namespace platform::shell {
namespace {

using Json = nlohmann::json;

// A complete request, including keys such as label and url that the checks below do not look at.
// The colour is read as hex pairs: 07, 09 and 0d give 7, 9 and 13.
TEST(ChildViewOptions, TheOnlineReadersView) {
  const auto options = parse_child_view_options(Json{{"label", "online-reader-1"},
                                                     {"url", "https://books.example.com/"},
                                                     {"x", 0},
                                                     {"y", 58},
                                                     {"width", 1280},
                                                     {"height", 742},
                                                     {"focus", true},
                                                     {"dragDropEnabled", false},
                                                     {"devtools", false},
                                                     {"backgroundColor", "#07090d"}});
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->x, 0);
  EXPECT_EQ(options->y, 58);
  EXPECT_EQ(options->width, 1280);
  EXPECT_EQ(options->height, 742);
  EXPECT_TRUE(options->focus);
  EXPECT_FALSE(options->developer_tools);
  EXPECT_EQ(options->background, (ViewColour{7, 9, 13}));
}

TEST(ChildViewOptions, DefaultsAndLimits) {
  const auto bare = parse_child_view_options(Json::object());
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->x, 0);
  EXPECT_EQ(bare->width, 1);
  EXPECT_FALSE(bare->focus);
  EXPECT_FALSE(bare->developer_tools);
  EXPECT_EQ(bare->background, std::nullopt);

  // Out-of-range or mistyped geometry is repaired: -5 rises to 0, 57.6 rounds to 58 instead of
  // being cut to 57, and both a width of 0 and a height of "tall" end as 1. A null focus counts as
  // absent, not as a wrong type.
  const auto odd = parse_child_view_options(
      Json{{"x", -5}, {"y", 57.6}, {"width", 0}, {"height", "tall"}, {"devtools", true}, {"focus", nullptr}});
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->x, 0);
  EXPECT_EQ(odd->y, 58);
  EXPECT_EQ(odd->width, 1);
  EXPECT_EQ(odd->height, 1);
  EXPECT_TRUE(odd->developer_tools);
  EXPECT_FALSE(odd->focus);
}

// The messages are compared word for word, so rewording one in the parser means changing it here
// too. Note that devtools given as 1 is refused: numbers do not stand in for booleans.
TEST(ChildViewOptions, Refusals) {
  const std::pair<Json, std::string> cases[] = {
      {Json{{"dragDropEnabled", true}}, "native drag and drop is not offered for web views"},
      {Json{{"focus", "yes"}}, "web view option focus must be true or false"},
      {Json{{"devtools", 1}}, "web view option devtools must be true or false"},
      {Json{{"backgroundColor", "black"}}, "web view option backgroundColor must be a colour like #07090d"},
      {Json{{"backgroundColor", 7}}, "web view option backgroundColor must be a colour like #07090d"},
      {Json::array(), "web view options must be an object"},
  };
  for (const auto& [args, error] : cases) {
    const auto options = parse_child_view_options(args);
    ASSERT_FALSE(options) << args.dump();
    EXPECT_EQ(options.error(), error) << args.dump();
  }
}

TEST(ChildViewOptions, Colours) {
  EXPECT_EQ(parse_view_colour("#07090d"), (ViewColour{7, 9, 13}));
  EXPECT_EQ(parse_view_colour("#FFA500"), (ViewColour{255, 165, 0}));
  // In the short form each digit is doubled, so 0, f and 8 become 00, ff and 88, which is 0, 255
  // and 136.
  EXPECT_EQ(parse_view_colour("#0f8"), (ViewColour{0, 255, 136}));
  for (const char* bad : {"", "#", "07090d", "#07090", "#07090dd", "#0g090d", "rgb(7,9,13)"})
    EXPECT_EQ(parse_view_colour(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace platform::shell
