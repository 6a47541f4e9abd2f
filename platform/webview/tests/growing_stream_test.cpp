#include "growing_stream.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace platform::gui {
namespace {

struct Read {
  std::vector<std::uint8_t> bytes;
  bool ended = false;  // end of stream seen
  std::string error;   // the read that failed, if one did
};

Read read_all(GInputStream* stream) {
  Read out;
  std::uint8_t buffer[7];  // small reads: several per step
  while (true) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
    if (n < 0) {
      out.error = error->message;
      g_error_free(error);
      return out;
    }
    if (n == 0) {
      out.ended = true;
      return out;
    }
    out.bytes.insert(out.bytes.end(), buffer, buffer + n);
  }
}

std::shared_ptr<const std::vector<std::uint8_t>> body_of(std::size_t size) {
  auto body = std::make_shared<std::vector<std::uint8_t>>(size);
  for (std::size_t i = 0; i < size; ++i) (*body)[i] = static_cast<std::uint8_t>(i * 13);
  return body;
}

// A body ends only when it was made whole; a fill that fails (a whole-file
// check at the end, say) is an error for the reader after the bytes final
// so far, never an end of stream.
TEST(GrowingStream, EndsOnlyWhenWholeAndFailsOtherwise) {
  struct Case {
    std::string name;
    std::vector<std::size_t> reports;
    bool fill_answers;
    std::size_t bytes_read;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"made whole in steps", {40, 80, 100}, true, 100, true},
      {"fails before the end", {40, 80}, false, 80, false},
      {"fails after reporting everything", {40, 100}, false, 100, false},
      {"answers true short of the end", {40, 80}, true, 80, false},
  };
  for (const Case& c : cases) {
    const auto body = body_of(100);
    GInputStream* stream = growing_stream_new(body, 10, [&c](const std::function<bool(std::size_t)>& report) {
      for (std::size_t n : c.reports) report(n);
      return c.fill_answers;
    });
    const Read got = read_all(stream);
    EXPECT_EQ(got.bytes.size(), c.bytes_read) << c.name;
    EXPECT_TRUE(std::equal(got.bytes.begin(), got.bytes.end(), body->begin())) << c.name;
    EXPECT_EQ(got.ended, c.ends) << c.name;
    EXPECT_EQ(got.error.empty(), c.ends) << c.name;
    g_object_unref(stream);
  }
}

TEST(GrowingStream, AClosedStreamStopsTheFill) {
  std::promise<void> closed;
  std::promise<bool> answer;
  GInputStream* stream = growing_stream_new(body_of(100), 10, [&](const std::function<bool(std::size_t)>& report) {
    closed.get_future().wait();
    answer.set_value(report(50));
    return false;
  });
  ASSERT_TRUE(g_input_stream_close(stream, nullptr, nullptr));
  closed.set_value();
  EXPECT_FALSE(answer.get_future().get());
  g_object_unref(stream);
}

}  // namespace
}  // namespace platform::gui
