// Messages from pages: the call envelope is checked against the sender's
// rights, then handed to the studio's commands or to a shell operation.
#include "shell_impl.hpp"

namespace platform::shell {

namespace {

// A string property of a posted message object ("" when missing or not a string).
std::string string_property(JSCValue* object, const char* name) {
  JSCValue* property = jsc_value_object_get_property(object, name);
  std::string out;
  if (property && jsc_value_is_string(property)) {
    char* text = jsc_value_to_string(property);
    if (text) out = text;
    g_free(text);
  }
  if (property) g_object_unref(property);
  return out;
}

// The JSON text of a property ("{}" when missing). Command arguments can carry megabytes of base64: they are
// handed on as text for the command's own reader, never parsed into a tree here.
std::string json_property(JSCValue* object, const char* name) {
  JSCValue* property = jsc_value_object_get_property(object, name);
  std::string out = "{}";
  if (property && !jsc_value_is_undefined(property)) {
    char* text = jsc_value_to_json(property, 0);
    if (text) out = text;
    g_free(text);
  }
  if (property) g_object_unref(property);
  return out;
}

}  // namespace

void Shell::Impl::handle_message(View& view, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto answer = make_page_reply(reply, jsc_value_get_context(value));
  if (!jsc_value_is_object(value) || jsc_value_is_array(value)) {
    answer->reject("malformed call");
    return;
  }
  const char* uri = webkit_web_view_get_uri(view.view);
  Sender sender{view.label, uri ? uri : "", string_property(value, "token") == token};
  const std::string kind = string_property(value, "kind");
  if (kind == "invoke") {
    const std::string command = string_property(value, "cmd");
    if (!may_invoke(sender)) {
      answer->reject("command " + command + " is not permitted for this page");
      return;
    }
    InvokePayload payload = json_property(value, "args");
    JSCValue* bytes = jsc_value_object_get_property(value, "bytes");
    if (bytes && jsc_value_is_array_buffer(bytes)) {
      gsize size = 0;
      auto* data = static_cast<const std::uint8_t*>(jsc_value_array_buffer_get_data(bytes, &size));
      payload = std::vector<std::uint8_t>(data, data + size);
    }
    if (bytes) g_object_unref(bytes);
    if (config.on_invoke) {
      config.on_invoke(sender, command, std::move(payload), answer);
    } else {
      answer->reject("Command " + command + " not found");
    }
    return;
  }
  if (kind == "op") {
    const std::string op = string_property(value, "op");
    Json args = Json::parse(json_property(value, "args"), nullptr, false);
    if (!args.is_object()) args = Json::object();
    if (op == "event.emit" || op == "event.emitTo") {
      if (!may_emit(sender, args.value("event", std::string()))) {
        answer->reject("operation " + op + " is not permitted for this page");
        return;
      }
    } else if (!may_operate(sender, op)) {
      answer->reject("operation " + op + " is not permitted for this page");
      return;
    }
    handle_operation(view, sender, op, args, answer);
    return;
  }
  answer->reject("malformed call");
}

void Shell::Impl::handle_operation(View& view, const Sender& sender, const std::string& op, const Json& args,
                                   const std::shared_ptr<InvokeReply>& answer) {
  auto ok = [&](const Json& value) { answer->resolve_json(dump(value)); };
  Window* window = find_window(view.window_label);
  GtkWindow* gw = window ? window->window : nullptr;

  if (op == "app.name") return ok(config.app_name);
  if (op == "app.version") return ok(config.app_version);
  if (op == "app.identifier") return ok(config.identifier);

  if (op == "event.emit" || op == "event.emitTo") {
    const std::string event = args.value("event", std::string());
    Json payload = args.contains("payload") ? args["payload"] : Json();
    if (event == "qv-reader-media-state") {
      // The reporting view is named by the shell, never by the page.
      if (!payload.is_object()) payload = Json::object();
      payload["webviewLabel"] = sender.label;
    }
    const std::string target = args.value("target", std::string());
    deliver(event, dump(payload), op == "event.emitTo" ? &target : nullptr);
    return ok(nullptr);
  }

  if (op.starts_with("window.")) return handle_window_op(gw, op, args, answer);
  if (op.starts_with("webview.")) return handle_webview_op(window, op, args, answer);
  if (op == "dialog.open" || op == "dialog.save") return handle_file_dialog(gw, op, args, answer);
  answer->reject("unknown operation " + op);
}

}  // namespace platform::shell
