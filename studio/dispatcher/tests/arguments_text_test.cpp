/*
 * Checks that parse_arguments_text gives the same result as a plain parse by the JSON library,
 * across flat objects, nested values, escapes, non-ASCII bytes and malformed text. Both results
 * are serialised and compared as strings.
 */
#include "studio/dispatcher/arguments_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace studio {
namespace {

// The reference answer: a full parse, with text that does not parse becoming an empty object.
Json general_reader(const std::string& text) {
  Json parsed = Json::parse(text, nullptr, false);
  return parsed.is_discarded() ? Json::object() : parsed;
}

// Whatever the text, the fast reader answers what the general reader answers,
// key order included.
TEST(ArgumentsText, AgreesWithTheGeneralReader) {
  // Long enough to exercise the eight-byte loop in plain_ascii: 300000 bytes make 37500 full steps
  // and leave no tail.
  const std::string big(300000, 'Q');
  const std::string cases[] = {
      R"({"session":"s-1","path":"assets/a.png","dataBase64":"aGVsbG8="})",
      " \n{ \"a\" : \"x\" ,\t\"b\":true , \"c\" : null, \"d\": -1.5e3, \"e\": 12 }\r\n",
      R"({})",
      R"({ })",
      R"({"a":"1","a":"2","b":"3"})",
      R"({"path":"a\/b\"c","x":"\u4e2d"})",
      "{\"t\":\"\xE4\xB8\xAD\xE6\x96\x87\"}",
      "{\"t\":\"tab\there\"}",
      "{\"t\":\"\xFF\"}",
      R"({"n":{"k":[1,2]},"s":"v"})",
      R"({"a":tru})",
      R"({"a":"x",})",
      R"({"a":"x"} trailing)",
      R"([1,2])",
      R"("text")",
      "",
      "not json",
      "\xEF\xBB\xBF{\"a\":\"b\"}",
      R"({"a":"unterminated)",
      R"({"a" "b"})",
      R"({"a":01})",
      "{\"dataBase64\":\"" + big + "\",\"session\":\"s\"}",
      R"({"session":"s","paths":["a.txt","b/c.png"],"dataBase64":["aGk=",""]})",
      R"({"paths":[ ],"dataBase64":[]})",
      " {\"paths\" : [ \"a\" ,\n\"b\" ] }",
      R"({"paths":["a",1]})",
      R"({"paths":["a",["b"]]})",
      R"({"paths":[{"p":"a"}]})",
      R"({"paths":["a\u0041"]})",
      "{\"paths\":[\"\xE4\xB8\xAD.txt\"]}",
      R"({"paths":["a",]})",
      R"({"paths":["a" "b"]})",
      R"({"paths":["a")",
      "{\"dataBase64\":[\"" + big + "\",\"" + big + "\"],\"session\":\"s\"}",
  };
  for (const auto& text : cases) {
    // Comparing dumps also catches a difference in key order. The message is cut to 80 bytes to
    // keep the huge cases readable.
    EXPECT_EQ(parse_arguments_text(text).dump(), general_reader(text).dump()) << text.substr(0, 80);
  }
}

}  // namespace
}  // namespace studio
