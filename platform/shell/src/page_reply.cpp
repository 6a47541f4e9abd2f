// Answers to page calls: JSON values go back in the script-message reply, raw
// bytes are parked for the page's bridge to fetch.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>

#include "shell_impl.hpp"

namespace platform::shell {

void run_on_main(std::function<void()> job) {
  auto* heap = new std::function<void()>(std::move(job));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

// Raw byte answers wait here until the page's bridge fetches them from
// qv://localhost/.qv-bytes/<id>: a script-message reply cannot carry an
// ArrayBuffer (it reaches the page as an empty object). Main thread only.
std::map<std::string, std::shared_ptr<std::vector<std::uint8_t>>>& byte_answers() {
  static std::map<std::string, std::shared_ptr<std::vector<std::uint8_t>>> answers;
  return answers;
}

std::string park_bytes(std::vector<std::uint8_t> bytes) {
  std::string id = random_token();
  byte_answers()[id] = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  // An answer that nobody fetches (the page went away) is dropped after a minute.
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, 60,
      [](gpointer key) -> gboolean {
        byte_answers().erase(*static_cast<std::string*>(key));
        return G_SOURCE_REMOVE;
      },
      new std::string(id), [](gpointer key) { delete static_cast<std::string*>(key); });
  return id;
}

// One page call waiting for its answer. The WebKit objects are touched only on
// the main thread.
class PendingReply : public InvokeReply, public std::enable_shared_from_this<PendingReply> {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() override {
    auto* reply = reply_;
    auto* context = context_;
    const bool answered = answered_;
    run_on_main([reply, context, answered] {
      if (!answered) webkit_script_message_reply_return_error_message(reply, "the call was dropped");
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  void resolve_json(std::string json_text) override {
    finish(std::string(R"({"ok":true,"value":)") + json_text + "}", {}, false);
  }
  void resolve_bytes(std::vector<std::uint8_t> bytes) override { finish({}, std::move(bytes), true); }
  void reject(std::string text) override { finish(dump(Json{{"ok", false}, {"error", text}}), {}, false); }

 private:
  void finish(std::string envelope, std::vector<std::uint8_t> bytes, bool is_bytes) {
    if (answered_.exchange(true)) return;
    auto self = shared_from_this();
    run_on_main([self, envelope = std::move(envelope), bytes = std::move(bytes), is_bytes]() mutable {
      if (is_bytes) {
        // The bridge turns this into the page's ArrayBuffer.
        envelope = std::string(R"({"ok":true,"bytes":"qv://localhost)") + std::string(kBytesPath) +
                   park_bytes(std::move(bytes)) + "\"}";
      }
      JSCValue* value = jsc_value_new_string(self->context_, envelope.c_str());
      webkit_script_message_reply_return_value(self->reply_, value);
      g_object_unref(value);
    });
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

}  // namespace

std::shared_ptr<InvokeReply> make_page_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  return std::make_shared<PendingReply>(reply, context);
}

std::shared_ptr<std::vector<std::uint8_t>> take_parked_bytes(const std::string& id) {
  auto it = byte_answers().find(id);
  if (it == byte_answers().end()) return nullptr;
  auto bytes = std::move(it->second);
  byte_answers().erase(it);
  return bytes;
}

}  // namespace platform::shell
