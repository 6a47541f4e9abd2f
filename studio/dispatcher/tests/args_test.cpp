/*
 * Pins the command table's lookup rules and the exact texts that argument extraction answers with.
 * The parameterized suite feeds one payload per case through find_command_spec and extract_args,
 * then compares either success or the full rejection text. Separate tests read the extracted
 * values back by key and check the text for an unknown command.
 */
#include <gtest/gtest.h>

#include "studio/dispatcher/args.hpp"
#include "studio/dispatcher/command_table.hpp"

namespace studio {
namespace {

// Comparing addresses is what proves uniqueness: if two rows shared a name, the lookup for the
// second would return the first row's address and the comparison would fail.
TEST(CommandTable, NamesAreUniqueAndLookupIsExact) {
  for (const auto& spec : command_table()) {
    EXPECT_EQ(find_command_spec(spec.name), &spec) << spec.name;
  }
  // The literal count makes adding or dropping a row a deliberate change in two places.
  EXPECT_EQ(command_table().size(), 37u);
  // These four probes rule out case folding, trimming at either end and prefix matching.
  EXPECT_EQ(find_command_spec("Get_App_Version"), nullptr);
  EXPECT_EQ(find_command_spec("get_app_version "), nullptr);
  EXPECT_EQ(find_command_spec(" get_app_version"), nullptr);
  EXPECT_EQ(find_command_spec("get_app"), nullptr);
}

// One row of the suite: a payload sent to a command, with the answer expected for it.
struct Case {
  // Becomes part of the generated test name, so it must be unique in the suite and use only
  // letters, digits and underscores.
  const char* name;
  const char* command;
  Payload payload;
  const char* rejection;  // nullptr: accepted
};

// Carries no state of its own; it exists to bind Case as the parameter type.
class ExtractArgs : public ::testing::TestWithParam<Case> {};

TEST_P(ExtractArgs, AnswersTheExactText) {
  const auto& c = GetParam();
  const CommandSpec* spec = find_command_spec(c.command);
  // Stops here on a mistyped command name, since the next step dereferences the pointer.
  ASSERT_NE(spec, nullptr);
  // The parameter is const, so the payload is copied and the shared case stays intact.
  auto result = extract_args(*spec, c.payload);
  if (c.rejection == nullptr) {
    EXPECT_TRUE(result.has_value()) << result.error();
  } else {
    // Must be fatal, because calling error() on a result that holds a value is undefined.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.rejection);
  }
}

// The cases cover missing keys, wrong types, payloads of the wrong kind and inputs that must pass.
// In first_failure_wins, root is a number, rel and dataBase64 are absent and append is a string,
// yet only root is reported, which fixes checking in table order. A list with a bad element
// reports that element: ["a", 5] names integer `5` and expects a string, while a plain string in
// place of the list expects a sequence. A JSON array as the whole payload counts as having no
// keys.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtractArgs,
    ::testing::Values(
        Case{"missing_key", "open_external_url", Json::object(),
             "invalid args `url` for command `open_external_url`: command open_external_url missing required key url"},
        Case{"second_key_missing", "eval_webview_script", Json{{"label", "x"}},
             "invalid args `script` for command `eval_webview_script`: command eval_webview_script missing required "
             "key script"},
        Case{"number_for_text", "open_external_url", Json{{"url", 5}},
             "invalid args `url` for command `open_external_url`: invalid type: integer `5`, expected a string"},
        Case{"string_for_boolean", "set_launch_at_startup", Json{{"enabled", "true"}},
             "invalid args `enabled` for command `set_launch_at_startup`: invalid type: string \"true\", expected a "
             "boolean"},
        Case{"null_for_text", "open_external_url", Json{{"url", nullptr}},
             "invalid args `url` for command `open_external_url`: invalid type: null, expected a string"},
        Case{"first_failure_wins", "write_open_cache_chunk", Json{{"root", 1}, {"append", "no"}},
             "invalid args `root` for command `write_open_cache_chunk`: invalid type: integer `1`, expected a string"},
        Case{"bytes_payload", "save_exported_file", Bytes{{1, 2, 3}},
             "invalid args `path` for command `save_exported_file`: command save_exported_file expected a value for "
             "key path "
             "but the IPC call used a bytes payload"},
        Case{"optional_wrong_type", "download_and_install_update",
             Json{{"url", "u"}, {"version", "1"}, {"sha256", false}},
             "invalid args `sha256` for command `download_and_install_update`: invalid type: boolean `false`, expected "
             "a string"},
        Case{"extra_keys_ignored", "open_external_url", Json{{"url", "https://a"}, {"other", 1}}, nullptr},
        Case{"null_optional", "download_and_install_update", Json{{"url", "u"}, {"version", "1"}, {"sha256", nullptr}},
             nullptr},
        Case{"missing_optional", "download_and_install_update", Json{{"url", "u"}, {"version", "1"}}, nullptr},
        Case{"no_args_ignores_object", "get_app_version", Json{{"anything", true}}, nullptr},
        Case{"no_args_ignores_bytes", "get_app_version", Bytes{{9}}, nullptr},
        Case{"body_takes_bytes", "zeft_export_write_frames", Bytes{{1, 2}}, nullptr},
        Case{"body_refuses_an_object", "zeft_export_write_frames", Json{{"body", "AQI="}},
             "invalid args `body` for command `zeft_export_write_frames`: command zeft_export_write_frames expected a "
             "bytes payload for key body"},
        Case{"empty_lists", "zeft_export_write_batch",
             Json{{"session", "s"}, {"paths", Json::array()}, {"dataBase64", Json::array()}}, nullptr},
        Case{"text_for_list", "zeft_export_write_batch",
             Json{{"session", "s"}, {"paths", "a.txt"}, {"dataBase64", Json::array()}},
             "invalid args `paths` for command `zeft_export_write_batch`: invalid type: string \"a.txt\", expected a "
             "sequence"},
        Case{"number_in_list", "zeft_export_write_batch",
             Json{{"session", "s"}, {"paths", Json::array({"a", 5})}, {"dataBase64", Json::array()}},
             "invalid args `paths` for command `zeft_export_write_batch`: invalid type: integer `5`, expected a "
             "string"},
        Case{"list_missing", "zeft_export_write_batch", Json{{"session", "s"}, {"paths", Json::array()}},
             "invalid args `dataBase64` for command `zeft_export_write_batch`: command zeft_export_write_batch "
             "missing required key dataBase64"},
        Case{"non_object_is_missing", "open_external_url", Json::array({"https://a"}),
             "invalid args `url` for command `open_external_url`: command open_external_url missing required key url"}),
    [](const auto& info) { return std::string(info.param.name); });

// Acceptance alone would not show that values land under the right key, so this reads them back
// through the typed accessors.
TEST(ExtractArgs, ValuesArriveByKey) {
  auto args = extract_args(*find_command_spec("write_open_cache_chunk"),
                           Json{{"root", "/r"}, {"rel", "a/b"}, {"dataBase64", "AA=="}, {"append", true}});
  ASSERT_TRUE(args);
  EXPECT_EQ(args->text("root"), "/r");
  EXPECT_EQ(args->text("rel"), "a/b");
  EXPECT_TRUE(args->boolean("append"));
  auto update = extract_args(*find_command_spec("download_and_install_update"),
                             Json{{"url", "u"}, {"version", "1"}, {"sha256", "ab"}});
  ASSERT_TRUE(update);
  EXPECT_EQ(update->optional_text("sha256"), std::optional<std::string>("ab"));
  auto absent = extract_args(*find_command_spec("download_and_install_update"), Json{{"url", "u"}, {"version", "1"}});
  // An omitted optional argument reads as no value, which differs from an empty string.
  EXPECT_FALSE(absent->optional_text("sha256").has_value());
  auto batch = extract_args(
      *find_command_spec("zeft_export_write_batch"),
      Json{{"session", "s"}, {"paths", Json::array({"a", "b/c"})}, {"dataBase64", Json::array({"QQ==", ""})}});
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->text_list("paths"), (std::vector<std::string>{"a", "b/c"}));
  // The empty second element must survive, or the data list would fall out of step with the paths
  // list.
  EXPECT_EQ(batch->text_list("dataBase64"), (std::vector<std::string>{"QQ==", ""}));
  auto frames = extract_args(*find_command_spec("zeft_export_write_frames"), Bytes{{7, 0, 9}});
  ASSERT_TRUE(frames);
  // The zero in the middle shows that the bytes are not treated as a terminated string.
  EXPECT_EQ(frames->body("body"), (std::vector<std::uint8_t>{7, 0, 9}));
}

// The name is echoed exactly as the caller spelled it, without folding its case.
TEST(Texts, NotFound) { EXPECT_EQ(command_not_found_text("Get_App_Version"), "Command Get_App_Version not found"); }

}  // namespace
}  // namespace studio
