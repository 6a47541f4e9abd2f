#include "platform/shell/shell.hpp"

#include <gtk/gtk.h>
#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/mime.hpp"
#include "platform/shell/byte_range.hpp"

namespace platform::shell {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr std::string_view kStudioPrefix = "qv://localhost/";
constexpr std::uint64_t kMaxRangeChunk = 8ull << 20;

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string random_token() {
  std::random_device rd;
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) out += kHex[rd() % 16];
  return out;
}

bool is_studio_uri(std::string_view uri) { return uri.substr(0, kStudioPrefix.size()) == kStudioPrefix; }

// The small bridge injected into studio pages (top frame only): the page token,
// the view's label and the event delivery point. The pages' client module
// builds invoke/listen/emit on it.
std::string bridge_script(const std::string& token, const std::string& label) {
  return R"JS((() => {
  if (window.__qvShell) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qv;
  if (!handler) return;
  const token = )JS" +
         dump(token) + R"JS(;
  const bridge = Object.freeze({
    label: )JS" +
         dump(label) + R"JS(,
    post(message) {
      return handler.postMessage(Object.assign({}, message, { token })).then((answer) => {
        if (typeof answer !== 'string' || !answer.startsWith('{"ok":true,"bytes":')) return answer;
        return fetch(JSON.parse(answer).bytes, { cache: 'no-store' }).then((response) => {
          if (!response.ok) throw new Error('the answer was no longer available');
          return response.arrayBuffer();
        });
      });
    },
    deliver(event, payload) {
      window.dispatchEvent(new CustomEvent('qv-shell-event', { detail: { event, payload } }));
    },
  });
  Object.defineProperty(window, '__qvShell', { value: bridge, writable: false, configurable: false, enumerable: false });
})();)JS";
}

}  // namespace

struct Window;

struct View {
  Shell::Impl* impl = nullptr;
  std::string label;
  std::string window_label;
  WebKitWebView* view = nullptr;
  bool top_level = false;
  bool remote = false;
};

struct Window {
  Shell::Impl* impl = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  GtkOverlay* overlay = nullptr;
};

struct Shell::Impl {
  ShellConfig config;
  std::string token = random_token();
  WebKitWebContext* context = nullptr;
  WebKitWebsiteDataManager* data_manager = nullptr;
  std::map<std::string, std::unique_ptr<View>, std::less<>> views;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  AssetScope scope;
  int exit_status = 0;
  bool running = false;

  View* find_view(std::string_view label) {
    auto it = views.find(label);
    return it == views.end() ? nullptr : it->second.get();
  }
  Window* find_window(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  std::expected<View*, std::string> make_view(Window& window, const std::string& label, const std::string& url,
                                              bool top_level);
  std::expected<void, std::string> create_window(const WindowSpec& spec);
  void deliver(const std::string& event, const std::string& payload_json, const std::string* target);
  void handle_message(View& view, JSCValue* value, WebKitScriptMessageReply* reply);
  void handle_operation(View& view, const Sender& sender, const std::string& op, const Json& args,
                        const std::shared_ptr<InvokeReply>& answer);
  void serve_studio(WebKitURISchemeRequest* request);
  void serve_local_file(WebKitURISchemeRequest* request);
  void quit(int status) {
    exit_status = status;
    if (running) gtk_main_quit();
    running = false;
  }
};

namespace {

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

// Raw byte answers wait here until the page's bridge fetches them from
// qv://localhost/.qv-bytes/<id>: a script-message reply cannot carry an
// ArrayBuffer (it reaches the page as an empty object). Main thread only.
constexpr std::string_view kBytesPath = "/.qv-bytes/";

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

void finish_with(WebKitURISchemeRequest* request, int status, const char* reason, GBytes* body,
                 const char* content_type, const std::vector<std::pair<std::string, std::string>>& headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finish_text(WebKitURISchemeRequest* request, int status, const char* reason,
                 const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  GBytes* body = g_bytes_new(reason, std::strlen(reason));
  finish_with(request, status, reason, body, "text/plain; charset=utf-8", headers);
  g_bytes_unref(body);
}

// Serves a parked raw byte answer (once); false for every other address.
bool serve_byte_answer(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = std::string("qv://localhost") + std::string(kBytesPath);
  if (uri == nullptr || !std::string_view(uri).starts_with(prefix)) return false;
  const std::vector<std::pair<std::string, std::string>> headers{
      {"Cache-Control", "no-store"}, {"Access-Control-Allow-Origin", std::string(kStudioOrigin)}};
  auto it = byte_answers().find(std::string(uri).substr(prefix.size()));
  if (it == byte_answers().end()) {
    finish_text(request, 404, "Not Found", headers);
    return true;
  }
  auto* held = new std::shared_ptr<std::vector<std::uint8_t>>(std::move(it->second));
  byte_answers().erase(it);
  GBytes* body = g_bytes_new_with_free_func(
      (*held)->data(), (*held)->size(),
      [](gpointer d) { delete static_cast<std::shared_ptr<std::vector<std::uint8_t>>*>(d); }, held);
  finish_with(request, 200, "OK", body, "application/octet-stream", headers);
  g_bytes_unref(body);
  return true;
}

// The host and the path of a scheme request.
std::optional<std::pair<std::string, std::string>> host_and_path(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
  if (parsed == nullptr) return std::nullopt;
  const char* host = g_uri_get_host(parsed);
  std::optional<std::pair<std::string, std::string>> out;
  if (host != nullptr) out.emplace(host, g_uri_get_path(parsed));
  g_uri_unref(parsed);
  return out;
}

// The path part of a scheme request, when its host is "localhost".
std::optional<std::string> localhost_path(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
  if (parsed == nullptr) return std::nullopt;
  std::optional<std::string> path;
  const char* host = g_uri_get_host(parsed);
  if (host != nullptr && std::string_view(host) == "localhost") path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  return path;
}

}  // namespace

void Shell::Impl::serve_studio(WebKitURISchemeRequest* request) {
  auto path = localhost_path(request);
  // Query strings and fragments are not part of the path: they are ignored.
  std::optional<std::string> decoded = path ? percent_decode(*path) : std::nullopt;
  std::expected<std::optional<PageFile>, std::string> page = std::optional<PageFile>{};
  if (decoded && config.pages) page = config.pages(*decoded);
  const std::vector<std::pair<std::string, std::string>> cors{
      {"Access-Control-Allow-Origin", std::string(kStudioOrigin)}};
  if (!page) {
    finish_text(request, 500, "Internal Server Error", cors);
    return;
  }
  if (!*page) {
    finish_text(request, 404, "Not Found", cors);
    return;
  }
  const PageFile& file = **page;
  auto* heap = new std::vector<std::uint8_t>(std::move((*page)->bytes));
  GBytes* body = g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer d) { delete static_cast<std::vector<std::uint8_t>*>(d); }, heap);
  // Module scripts load in CORS mode even from their own origin.
  std::vector<std::pair<std::string, std::string>> headers{{"Cache-Control", "no-cache"},
                                                           {"Access-Control-Allow-Origin", std::string(kStudioOrigin)}};
  if (file.csp != nullptr) headers.emplace_back("Content-Security-Policy", file.csp);
  finish_with(request, 200, "OK", body, file.content_type, headers);
  g_bytes_unref(body);
}

void Shell::Impl::serve_local_file(WebKitURISchemeRequest* request) {
  std::vector<std::pair<std::string, std::string>> cors{{"Access-Control-Allow-Origin", std::string(kStudioOrigin)},
                                                        {"Accept-Ranges", "bytes"}};
  auto where = host_and_path(request);
  std::optional<AssetScope::OpenedFile> opened;
  std::optional<std::filesystem::path> allowed;
  if (where && where->first != "localhost") {
    // A folder served under an origin of its own (an unpacked HTML book):
    // only files beneath it, and no answer readable by other origins.
    cors.erase(cors.begin());
    opened = scope.open_isolated(where->first, where->second);
    if (!opened) {
      finish_text(request, 404, "Not Found", cors);
      return;
    }
    allowed = opened->path;
  } else {
    auto file = where ? asset_url_path_to_file(where->second) : std::nullopt;
    allowed = file ? scope.resolve(*file) : std::nullopt;
    if (!allowed) {
      finish_text(request, 403, "Forbidden", cors);
      return;
    }
    // Checked and opened in one step beneath the allowed root: a link swapped
    // in after the check above cannot lead outside.
    opened = scope.open(*file);
  }
  int fd = opened ? opened->fd.release() : -1;
  if (opened) allowed = opened->path;
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    finish_text(request, 404, "Not Found", cors);
    return;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::optional<std::string_view> range_header;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* r = soup_message_headers_get_one(h, "Range")) range_header = r;
  }
  const RangePlan plan = plan_range(range_header, size, kMaxRangeChunk);
  const char* type = platform::content_type_for_path(allowed->string());
  auto headers = cors;
  if (plan.kind == RangeKind::Unsatisfiable) {
    ::close(fd);
    headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    finish_text(request, 416, "Range Not Satisfiable", headers);
    return;
  }
  if (plan.kind == RangeKind::Whole) {
    // The whole file streams from disk.
    GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, h);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    return;
  }
  const std::uint64_t length = plan.range.last - plan.range.first + 1;
  auto* heap = new std::vector<std::uint8_t>(length);
  std::uint64_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, heap->data() + done, length - done, static_cast<off_t>(plan.range.first + done));
    if (n <= 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  heap->resize(done);
  headers.emplace_back("Content-Range", "bytes " + std::to_string(plan.range.first) + "-" +
                                            std::to_string(plan.range.first + done - (done ? 1 : 0)) + "/" +
                                            std::to_string(size));
  GBytes* body = g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer d) { delete static_cast<std::vector<std::uint8_t>*>(d); }, heap);
  finish_with(request, 206, "Partial Content", body, type, headers);
  g_bytes_unref(body);
}

void Shell::Impl::deliver(const std::string& event, const std::string& payload_json, const std::string* target) {
  const std::string script =
      "window.__qvShell&&window.__qvShell.deliver(" + dump(Json(event)) + "," + payload_json + ");";
  for (auto& [label, view] : views) {
    if (target && label != *target) continue;
    const char* uri = webkit_web_view_get_uri(view->view);
    // Events reach only studio pages, never remote ones.
    if (uri == nullptr || !is_studio_uri(uri) || is_online_reader(label)) continue;
    webkit_web_view_evaluate_javascript(view->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

std::expected<View*, std::string> Shell::Impl::make_view(Window& window, const std::string& label,
                                                         const std::string& url, bool top_level) {
  if (views.contains(label)) return std::unexpected("a web view labelled " + label + " already exists");
  const bool remote = !is_studio_uri(url);
  if (remote && !navigation_allowed(true, url)) return std::unexpected("unsupported address: " + url);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "qv", nullptr);
  if (!remote) {
    const std::string source = bridge_script(token, label);
    const char* allow[] = {"qv://localhost/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // Only the studio's own window serves an automation session.
  const gboolean automated = config.automation && top_level && label == "main";
  auto* web_view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                   "website-policies", policies, "is-controlled-by-automation", automated, nullptr));
  g_object_unref(policies);

  auto owned = std::make_unique<View>();
  View* v = owned.get();
  v->impl = this;
  v->label = label;
  v->window_label = window.label;
  v->view = web_view;
  v->top_level = top_level;
  v->remote = remote;
  views.emplace(label, std::move(owned));

  g_signal_connect(ucm, "script-message-with-reply-received::qv",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  View* view) -> gboolean {
                     view->impl->handle_message(*view, value, reply);
                     return TRUE;
                   }),
                   v);
  g_object_unref(ucm);  // the web view holds it

  g_signal_connect(web_view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  View* view) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                     auto* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     if (uri == nullptr || !navigation_allowed(view->remote, uri)) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     return FALSE;
                   }),
                   v);

  g_signal_connect(web_view, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView* wv, WebKitScriptDialog* dialog, View*) -> gboolean {
                     GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(wv));
                     GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
                     const char* message = webkit_script_dialog_get_message(dialog);
                     switch (webkit_script_dialog_get_dialog_type(dialog)) {
                       case WEBKIT_SCRIPT_DIALOG_ALERT: {
                         // Non-modal: the page's alert() returns at once.
                         GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                                                 GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", message);
                         g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
                         gtk_widget_show(box);
                         return TRUE;
                       }
                       case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
                         // Synchronous: confirm() answers the user's choice.
                         GtkWidget* box = gtk_message_dialog_new(
                             parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s", message);
                         const int response = gtk_dialog_run(GTK_DIALOG(box));
                         gtk_widget_destroy(box);
                         webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
                         return TRUE;
                       }
                       default:
                         return FALSE;
                     }
                   }),
                   v);

  g_signal_connect(web_view, "destroy", G_CALLBACK(+[](GtkWidget*, View* view) {
                     Shell::Impl* impl = view->impl;
                     impl->views.erase(view->label);
                   }),
                   v);

  const GdkRGBA dark{11 / 255.0, 14 / 255.0, 19 / 255.0, 1.0};
  webkit_web_view_set_background_color(web_view, &dark);
  webkit_web_view_load_uri(web_view, url.c_str());
  return v;
}

std::expected<void, std::string> Shell::Impl::create_window(const WindowSpec& spec) {
  if (windows.contains(spec.label) || views.contains(spec.label)) {
    return std::unexpected("a window labelled " + spec.label + " already exists");
  }
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), spec.width, spec.height);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = spec.min_width;
    geometry.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(GTK_WINDOW(win), spec.decorated);
  if (spec.center) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  if (spec.background) {
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: #%02X%02X%02X; }", spec.background->r,
                  spec.background->g, spec.background->b);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
  }
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(win), overlay);

  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->impl = this;
  w->label = spec.label;
  w->window = GTK_WINDOW(win);
  w->overlay = GTK_OVERLAY(overlay);
  windows.emplace(spec.label, std::move(owned));

  auto view = make_view(*w, spec.label, spec.url, true);
  if (!view) {
    windows.erase(spec.label);
    gtk_widget_destroy(win);
    return std::unexpected(view.error());
  }
  if (spec.background) {
    const GdkRGBA bg{spec.background->r / 255.0, spec.background->g / 255.0, spec.background->b / 255.0, 1.0};
    webkit_web_view_set_background_color((*view)->view, &bg);
  }
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET((*view)->view));
  g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, Window* window) {
                     Shell::Impl* impl = window->impl;
                     const bool main_window = window->label == "main";
                     impl->windows.erase(window->label);
                     // Closing the studio's window ends the studio.
                     if (main_window) impl->quit(0);
                   }),
                   w);
  gtk_widget_show_all(win);
  gtk_window_present(GTK_WINDOW(win));
  gtk_widget_grab_focus(GTK_WIDGET((*view)->view));
  return {};
}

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
  auto answer = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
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

namespace {

Json size_json(int w, int h) { return Json{{"width", w}, {"height", h}}; }
Json point_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

void add_filters(GtkFileChooser* chooser, const Json& filters) {
  if (!filters.is_array()) return;
  for (const auto& f : filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const auto& ext : f["extensions"]) {
        if (!ext.is_string()) continue;
        const std::string e = ext.get<std::string>();
        gtk_file_filter_add_pattern(filter, e == "*" ? "*" : ("*." + e).c_str());
        // GTK patterns are case-sensitive; add the upper-case form too.
        std::string upper = e;
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper != e) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

struct DialogState {
  Shell::Impl* impl;
  std::shared_ptr<InvokeReply> answer;
  bool multiple;
};

}  // namespace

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

  if (op.starts_with("window.")) {
    if (op == "window.list") {
      Json labels = Json::array();
      for (const auto& [label, w] : windows) labels.push_back(label);
      return ok(labels);
    }
    if (gw == nullptr) return answer->reject("the window is gone");
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gw));
    const auto state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
    if (op == "window.minimize")
      gtk_window_iconify(gw);
    else if (op == "window.maximize")
      gtk_window_maximize(gw);
    else if (op == "window.unmaximize")
      gtk_window_unmaximize(gw);
    else if (op == "window.toggleMaximize")
      gtk_window_is_maximized(gw) ? gtk_window_unmaximize(gw) : gtk_window_maximize(gw);
    else if (op == "window.setFullscreen")
      args.value("fullscreen", false) ? gtk_window_fullscreen(gw) : gtk_window_unfullscreen(gw);
    else if (op == "window.setTitle")
      gtk_window_set_title(gw, args.value("title", std::string()).c_str());
    else if (op == "window.close")
      gtk_window_close(gw);
    else if (op == "window.destroy")
      gtk_widget_destroy(GTK_WIDGET(gw));
    else if (op == "window.startDragging" || op == "window.cursorPosition") {
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(gw)));
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      int x = 0, y = 0;
      if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
      if (op == "window.cursorPosition") return ok(point_json(x, y));
      gtk_window_begin_move_drag(gw, 1, x, y, gtk_get_current_event_time());
    } else {
      int a = 0, b = 0;
      if (op == "window.title") return ok(gtk_window_get_title(gw) ? gtk_window_get_title(gw) : "");
      if (op == "window.scaleFactor") return ok(gtk_widget_get_scale_factor(GTK_WIDGET(gw)));
      if (op == "window.innerSize") {
        gtk_window_get_size(gw, &a, &b);
        return ok(size_json(a, b));
      }
      if (op == "window.outerSize") {
        GdkRectangle frame{};
        if (gdk) gdk_window_get_frame_extents(gdk, &frame);
        return ok(size_json(frame.width, frame.height));
      }
      if (op == "window.innerPosition" || op == "window.outerPosition") {
        gtk_window_get_position(gw, &a, &b);
        return ok(point_json(a, b));
      }
      if (op == "window.isMaximized") return ok(static_cast<bool>(gtk_window_is_maximized(gw)));
      if (op == "window.isMinimized") return ok((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
      if (op == "window.isFullscreen") return ok((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
      if (op == "window.isFocused") return ok(static_cast<bool>(gtk_window_is_active(gw)));
      if (op == "window.isVisible") return ok(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(gw))));
      if (op == "window.isDecorated") return ok(static_cast<bool>(gtk_window_get_decorated(gw)));
      if (op == "window.isResizable") return ok(static_cast<bool>(gtk_window_get_resizable(gw)));
      if (op == "window.isAlwaysOnTop") return ok((state & GDK_WINDOW_STATE_ABOVE) != 0);
      if (op == "window.isMaximizable" || op == "window.isMinimizable" || op == "window.isClosable" ||
          op == "window.isEnabled") {
        return ok(true);
      }
      return answer->reject("unknown operation " + op);
    }
    return ok(nullptr);
  }

  if (op.starts_with("webview.")) {
    if (op == "webview.list") {
      Json list = Json::array();
      for (const auto& [label, v] : views) list.push_back(Json{{"label", label}, {"windowLabel", v->window_label}});
      return ok(list);
    }
    const std::string label = args.value("label", std::string());
    if (op == "webview.create") {
      if (window == nullptr) return answer->reject("the window is gone");
      const std::string url = args.value("url", std::string());
      if (label.empty()) return answer->reject("a web view needs a label");
      auto created = make_view(*window, label, url, false);
      if (!created) return answer->reject(created.error());
      GtkWidget* w = GTK_WIDGET((*created)->view);
      gtk_widget_set_halign(w, GTK_ALIGN_START);
      gtk_widget_set_valign(w, GTK_ALIGN_START);
      gtk_widget_set_margin_start(w, std::max(0, args.value("x", 0)));
      gtk_widget_set_margin_top(w, std::max(0, args.value("y", 0)));
      gtk_widget_set_size_request(w, std::max(1, args.value("width", 1)), std::max(1, args.value("height", 1)));
      gtk_overlay_add_overlay(window->overlay, w);
      gtk_widget_show(w);
      return ok(nullptr);
    }
    View* target = find_view(label);
    if (target == nullptr) return answer->reject("no web view labelled " + label);
    GtkWidget* w = GTK_WIDGET(target->view);
    if (op == "webview.setFocus") {
      gtk_widget_grab_focus(w);
    } else if (op == "webview.setPosition" || op == "webview.setSize" || op == "webview.close") {
      // Only child views are placed and closed this way; windows have their own operations.
      if (target->top_level) return answer->reject("operation " + op + " applies to child web views only");
      if (op == "webview.setPosition") {
        gtk_widget_set_margin_start(w, std::max(0, args.value("x", 0)));
        gtk_widget_set_margin_top(w, std::max(0, args.value("y", 0)));
      } else if (op == "webview.setSize") {
        gtk_widget_set_size_request(w, std::max(1, args.value("width", 1)), std::max(1, args.value("height", 1)));
      } else {
        gtk_widget_destroy(w);
      }
    } else if (op == "webview.position") {
      GtkAllocation a{};
      gtk_widget_get_allocation(w, &a);
      return ok(point_json(a.x, a.y));
    } else if (op == "webview.size") {
      GtkAllocation a{};
      gtk_widget_get_allocation(w, &a);
      return ok(size_json(a.width, a.height));
    } else {
      return answer->reject("unknown operation " + op);
    }
    return ok(nullptr);
  }

  if (op == "dialog.open" || op == "dialog.save") {
    const bool save = op == "dialog.save";
    const bool directory = !save && args.value("directory", false);
    const bool multiple = !save && args.value("multiple", false);
    const std::string title = args.value("title", std::string(save ? "保存" : "打开"));
    // Test seam, off by default, the same as the web view's own save dialog: the
    // dialog is not shown, one line is logged and the answer is read from the
    // environment (a cancel when unset).
    if (const char* log = std::getenv("QV_TEST_DIALOG_LOG"); log != nullptr && *log != '\0') {
      const char* kind = save ? "save-dialog" : directory ? "folder-dialog" : "open-dialog";
      std::ofstream(log, std::ios::app) << kind << '\t' << title << '\t' << args.value("defaultPath", std::string())
                                        << '\n';
      const char* chosen = std::getenv(save ? "QV_TEST_SAVE_PATH" : "QV_TEST_OPEN_PATH");
      if (chosen == nullptr || *chosen == '\0') return ok(nullptr);
      fs::path answer(chosen);
      // A folder as the save answer stands for "that folder, the proposed name".
      const std::string proposed = fs::path(args.value("defaultPath", std::string())).filename().string();
      std::error_code ec;
      if (save && !proposed.empty() && fs::is_directory(answer, ec)) answer /= proposed;
      scope.allow(answer);
      return ok(multiple ? Json::array({answer.string()}) : Json(answer.string()));
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), gw,
                                                               save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                               : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                           : GTK_FILE_CHOOSER_ACTION_OPEN,
                                                               nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, args.contains("filters") ? args["filters"] : Json());
    const std::string default_path = args.value("defaultPath", std::string());
    if (!default_path.empty()) {
      fs::path p(default_path);
      std::error_code ec;
      if (fs::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
      } else {
        if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
          gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
        if (save) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
      }
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto* state = new DialogState{this, answer, multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, DialogState* s) {
                       Json result = nullptr;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                         Json list = Json::array();
                         for (GSList* it = files; it; it = it->next) {
                           auto* name = static_cast<char*>(it->data);
                           // What the user chose may be read through the local-file scheme.
                           s->impl->scope.allow(name);
                           list.push_back(std::string(name));
                           g_free(name);
                         }
                         g_slist_free(files);
                         if (s->multiple)
                           result = list;
                         else if (!list.empty())
                           result = list.front();
                       }
                       s->answer->resolve_json(dump(result));
                       delete s;
                       g_object_unref(d);
                     }),
                     state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return;
  }
  answer->reject("unknown operation " + op);
}

namespace {

// Pages read their language from navigator.languages. WebKit derives it from
// setlocale(), which answers "C" when the user's locale has no generated data;
// GLib reads LANGUAGE, LC_ALL, LC_MESSAGES and LANG themselves.
void set_languages_from_locale(WebKitWebContext* context) {
  std::vector<std::string> tags;
  for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) {
    std::string tag(*name);
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    for (char& c : tag) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
  }
  if (tags.empty()) return;
  std::vector<const char*> list;
  for (const auto& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

// A WebDriver session asks for a browsing context; the studio has exactly one,
// the view of window "main", so every request is answered with it.
void enable_automation(Shell::Impl& impl) {
  webkit_web_context_set_automation_allowed(impl.context, TRUE);
  g_signal_connect(impl.context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, Shell::Impl* shell) {
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, shell->config.identifier.c_str());
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, Shell::Impl* s) -> WebKitWebView* {
                                        View* main = s->find_view("main");
                                        return main ? main->view : nullptr;
                                      }),
                                      shell);
                   }),
                   &impl);
}

}  // namespace

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Shell::~Shell() {
  // Windows first: their destroy handlers reach into the maps.
  std::vector<GtkWindow*> windows;
  for (auto& [label, w] : impl_->windows) windows.push_back(w->window);
  for (auto* w : windows) gtk_widget_destroy(GTK_WIDGET(w));
  if (impl_->context) g_object_unref(impl_->context);
  if (impl_->data_manager) g_object_unref(impl_->data_manager);
}

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(ShellConfig config) {
  auto impl = std::make_unique<Impl>();
  impl->config = std::move(config);
  std::error_code ec;
  fs::create_directories(impl->config.data_dir, ec);
  if (ec) return std::unexpected("cannot create " + impl->config.data_dir.string() + ": " + ec.message());
  fs::create_directories(impl->config.cache_dir, ec);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  impl->data_manager = webkit_website_data_manager_new("base-data-directory", impl->config.data_dir.c_str(),
                                                       "base-cache-directory", impl->config.cache_dir.c_str(), nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  impl->context = webkit_web_context_new_with_website_data_manager(impl->data_manager);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
  // Secure: studio pages are a secure context (WebCrypto, and no mixed-content
  // blocking of qv-asset:). CORS-enabled: fetch() and module scripts may load
  // these schemes, answered with Access-Control-Allow-Origin: qv://localhost.
  // Deliberately NOT local: a local scheme gives every document an origin of its
  // own, like file:, so files the user picks or drops cannot be read
  // (NotReadableError) and media from blob: URLs fails; and a page of a
  // non-local scheme could not show qv-asset: at all if only that were local.
  for (const char* scheme : {"qv", "qv-asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  set_languages_from_locale(impl->context);
  Impl* raw = impl.get();
  if (impl->config.automation) enable_automation(*raw);
  webkit_web_context_register_uri_scheme(
      impl->context, "qv",
      [](WebKitURISchemeRequest* r, gpointer d) {
        if (!serve_byte_answer(r)) static_cast<Impl*>(d)->serve_studio(r);
      },
      raw, nullptr);
  webkit_web_context_register_uri_scheme(
      impl->context, "qv-asset",
      [](WebKitURISchemeRequest* r, gpointer d) { static_cast<Impl*>(d)->serve_local_file(r); }, raw, nullptr);

  if (impl->config.icon_size > 0 &&
      impl->config.icon_rgba.size() == static_cast<std::size_t>(impl->config.icon_size * impl->config.icon_size * 4)) {
    GdkPixbuf* icon =
        gdk_pixbuf_new_from_data(impl->config.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, impl->config.icon_size,
                                 impl->config.icon_size, impl->config.icon_size * 4, nullptr, nullptr);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

std::expected<void, std::string> Shell::create_window(const WindowSpec& spec) { return impl_->create_window(spec); }

bool Shell::has_webview(std::string_view label) const { return impl_->find_view(label) != nullptr; }

std::vector<std::string> Shell::webview_labels() const {
  std::vector<std::string> out;
  for (const auto& [label, v] : impl_->views) out.push_back(label);
  return out;
}

std::expected<void, std::string> Shell::show_window(std::string_view label) {
  Window* w = impl_->find_window(label);
  if (w == nullptr) return std::unexpected("no window labelled " + std::string(label));
  gtk_widget_show(GTK_WIDGET(w->window));
  return {};
}

std::expected<void, std::string> Shell::focus_window(std::string_view label) {
  Window* w = impl_->find_window(label);
  if (w == nullptr) return std::unexpected("no window labelled " + std::string(label));
  gtk_window_present(w->window);
  return {};
}

std::expected<void, std::string> Shell::raise_window(std::string_view label) {
  Window* w = impl_->find_window(label);
  if (w == nullptr) return std::unexpected("no window labelled " + std::string(label));
  gtk_window_deiconify(w->window);
  gtk_window_present(w->window);
  return {};
}

std::expected<void, std::string> Shell::eval_script(std::string_view label, const std::string& script) {
  View* v = impl_->find_view(label);
  if (v == nullptr) return std::unexpected("no web view labelled " + std::string(label));
  if (gtk_widget_in_destruction(GTK_WIDGET(v->view))) return std::unexpected("the web view is closing");
  webkit_web_view_evaluate_javascript(v->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

void Shell::emit(std::string_view event, std::string payload_json) {
  Impl* impl = impl_.get();
  run_on_main([impl, event = std::string(event), payload = std::move(payload_json)] {
    impl->deliver(event, payload, nullptr);
  });
}

void Shell::post(std::function<void()> job) { run_on_main(std::move(job)); }

void Shell::quit(int status) {
  Impl* impl = impl_.get();
  run_on_main([impl, status] { impl->quit(status); });
}

int Shell::run() {
  impl_->running = true;
  gtk_main();
  impl_->running = false;
  return impl_->exit_status;
}

AssetScope& Shell::asset_scope() { return impl_->scope; }

}  // namespace platform::shell
