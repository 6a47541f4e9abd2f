/*
 * Turns the plain C++ calls of the header into GTK and WebKitGTK calls, with the native widgets
 * held behind untyped pointers. A Window comes first, then WebView::create puts a view into it;
 * the view's signal handlers and schemes point back into the options kept in its Impl. A page's
 * request for a registered scheme goes through that scheme's handler, on the main thread or a
 * worker, and returns to the engine as a stream. Timers, signals and window events are served by
 * the GTK loop, so init must succeed before widgets are made and the loop must turn for callbacks
 * to arrive.
 */
#include "platform/webview.hpp"

#include <glib-unix.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "pulling_stream.hpp"

namespace platform::gui {
namespace {

// Shared by post_to_main and call_after: takes over the heap-allocated function, runs it once and
// frees it. G_SOURCE_REMOVE is needed so that GLib does not call again with the freed pointer.
gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  delete fn;
  return G_SOURCE_REMOVE;
}

// GDK wants channels from 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2.
GdkRGBA to_gdk(Rgba c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

// An unset and an empty variable both answer null, so callers need one pointer test. The text
// belongs to the environment and must not be freed.
const char* test_dialog_log() {
  const char* path = std::getenv("QV_TEST_DIALOG_LOG");
  return (path != nullptr && *path != '\0') ? path : nullptr;
}

// The file is opened in append mode and closed again per call, so earlier lines stay and a test
// can read the new one as soon as the dialog call returns.
void append_test_line(const char* path, const std::string& line) {
  std::ofstream out(path, std::ios::app);
  out << line << '\n';
}

}  // namespace

// gtk_init_check reports a missing display where gtk_init would end the program. It takes the
// arguments by address because GTK removes the options it handles itself.
bool init(int& argc, char**& argv) { return gtk_init_check(&argc, &argv) != FALSE; }
void run_main_loop() { gtk_main(); }
// GTK complains when asked to quit with no loop running, hence the level test. With nested loops
// this ends the innermost one.
void quit_main_loop() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

// While the main loop runs, a call from another thread is queued for it, but a call from the main
// thread itself runs `fn` before this returns. Callers there must not count on a delay.
void post_to_main(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)),
                             nullptr);
}

// The delay must be zero or more and fit GLib's unsigned millisecond count. The timer fires from
// the main loop, so a busy main thread makes it late.
void call_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_posted,
                     new std::function<void()>(std::move(fn)), nullptr);
}

void on_termination_signal(std::function<void()> fn) {
  static std::function<void()>* handler = nullptr;
  // The signal sources are installed once and keep a pointer to this one heap object, which is
  // left alive for the rest of the process. Later calls replace its content, not the sources. GLib
  // calls back from the main loop rather than inside the signal handler, so `fn` may use GTK and
  // allocate memory.
  if (handler == nullptr) {
    handler = new std::function<void()>();
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      g_unix_signal_add(
          sig,
          [](gpointer data) -> gboolean {
            auto* f = static_cast<std::function<void()>*>(data);
            // An empty function means the signal is swallowed: the program neither ends nor
            // reacts.
            if (*f) (*f)();
            // Keeps the source, so a second signal of the same kind is delivered too.
            return G_SOURCE_CONTINUE;
          },
          handler);
    }
  }
  *handler = std::move(fn);
}

// ---- Window ----

std::expected<std::unique_ptr<Window>, std::string> Window::create(const WindowOptions& options) {
  std::unique_ptr<Window> window(new Window());
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (widget == nullptr) return std::unexpected("cannot create a window");
  window->widget_ = widget;
  GtkWindow* w = GTK_WINDOW(widget);
  gtk_window_set_title(w, options.title.c_str());
  gtk_window_set_default_size(w, options.width, options.height);
  // One positive minimum is enough to set the hint; the other is then passed as it is. For example
  // 400 and 0 limit the width and leave the height free.
  if (options.min_width > 0 || options.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = options.min_width;
    geometry.min_height = options.min_height;
    gtk_window_set_geometry_hints(w, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  char css[128];
  // The longest text, with three-digit colours and an alpha such as 1.000, is 49 characters, well
  // inside the buffer.
  std::snprintf(css, sizeof css, "window{background-color:rgba(%d,%d,%d,%.3f);}", options.background.r,
                options.background.g, options.background.b, options.background.a / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context holds its own reference, so the local one can go.
  g_object_unref(provider);
  // The pixel buffer is read by width, height and stride, so its size must match exactly: a 32 by
  // 32 icon needs 4096 bytes. An icon that does not match is left out and the window is still
  // made. The cast makes the product a size_t rather than an int.
  if (options.icon && options.icon->width > 0 && options.icon->height > 0 &&
      options.icon->rgba.size() == static_cast<std::size_t>(options.icon->width) * options.icon->height * 4) {
    // g_bytes_new copies the pixels, so the icon does not depend on `options` living on.
    GBytes* bytes = g_bytes_new(options.icon->rgba.data(), options.icon->rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, options.icon->width,
                                                  options.icon->height, options.icon->width * 4);
    g_bytes_unref(bytes);
    if (pixbuf != nullptr) {
      gtk_window_set_icon(w, pixbuf);
      g_object_unref(pixbuf);
    }
  }
  // The handlers get the raw address of the heap-allocated Window. It stays the same when the
  // unique_ptr is moved to the caller, and destroy() disconnects them before the object goes.
  g_signal_connect(widget, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* me = static_cast<Window*>(self);
                     if (me->close_requested_) me->close_requested_();
                     return TRUE;  // the owner decides when the window goes
                   }),
                   window.get());
  // GTK may destroy the widget without going through destroy(). Clearing the pointer turns the
  // later calls that test it into no-ops.
  g_signal_connect(widget, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<Window*>(self)->widget_ = nullptr; }),
                   window.get());
  return window;
}

Window::~Window() { destroy(); }

void Window::set_title(const std::string& title) {
  if (widget_ != nullptr) gtk_window_set_title(GTK_WINDOW(widget_), title.c_str());
}
void Window::show() {
  if (widget_ != nullptr) gtk_widget_show_all(GTK_WIDGET(widget_));
}
void Window::center_on_monitor() {
  if (widget_ != nullptr) gtk_window_set_position(GTK_WINDOW(widget_), GTK_WIN_POS_CENTER);
}
// fullscreen_ holds the state last asked for here, which is what is_fullscreen() answers. Asking
// for the same state again sends nothing to GTK.
void Window::set_fullscreen(bool on) {
  if (widget_ == nullptr || on == fullscreen_) return;
  fullscreen_ = on;
  if (on)
    gtk_window_fullscreen(GTK_WINDOW(widget_));
  else
    gtk_window_unfullscreen(GTK_WINDOW(widget_));
}
void Window::destroy() {
  if (widget_ != nullptr) {
    GtkWidget* w = GTK_WIDGET(widget_);
    // Cleared first and with the handlers disconnected, so the "destroy" signal below does not
    // call back into this object. A second call finds null and does nothing, which lets the
    // destructor follow an explicit destroy().
    widget_ = nullptr;
    g_signal_handlers_disconnect_matched(w, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    gtk_widget_destroy(w);
  }
}

// ---- WebView ----

struct WebView::Impl {
  // Must stay in place and its `schemes` must not be resized once create has run: the engine holds
  // pointers to the elements and the signal handlers read the callbacks from here.
  WebViewOptions options;
  // This, `view` and `content` are owned references, given back in ~WebView.
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // The last press of a key, button or touch the user made in the view.
  std::optional<std::chrono::steady_clock::time_point> last_input;
};

namespace {

// Destroy callback of a stream that owns its body. The empty case is skipped because an empty
// vector may have a null data pointer.
void zero_and_free(gpointer data) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(data);
  if (!bytes->empty()) std::memset(bytes->data(), 0, bytes->size());
  delete bytes;
}

using SharedBody = std::shared_ptr<const std::vector<std::uint8_t>>;

// Gives up one share of the buffer by deleting the heap-held shared_ptr. The bytes themselves go
// when no other owner is left.
void release_shared(gpointer data) { delete static_cast<SharedBody*>(data); }

// Builds the engine's answer from one body source, tried in the order pull_body, shared_body,
// body. An answer with none of them set ends up as an empty stream of length 0.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse answer) {
  GInputStream* stream = nullptr;
  gint64 length = 0;
  if (answer.pull_body) {
    length = static_cast<gint64>(answer.pull_length);
    stream = pulling_stream_new(std::move(answer.pull_body));
  } else if (answer.shared_body) {
    stream = g_memory_input_stream_new();
    // The engine reads the owner's buffer in place; its last holder wipes it.
    auto* held = new SharedBody(std::move(answer.shared_body));
    length = static_cast<gint64>((*held)->size());
    // The stream gets no free function for the data, so the bytes live exactly as long as the
    // object attached to the stream on the next line.
    g_memory_input_stream_add_data(G_MEMORY_INPUT_STREAM(stream), (*held)->data(), length, nullptr);
    g_object_set_data_full(G_OBJECT(stream), "qv-body", held, release_shared);
  } else {
    stream = g_memory_input_stream_new();
    auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
    length = static_cast<gint64>(body->size());
    g_memory_input_stream_add_data(G_MEMORY_INPUT_STREAM(stream), body->data(), length, nullptr);
    // The plain bytes are wiped when the engine has finished with the stream.
    g_object_set_data_full(G_OBJECT(stream), "qv-body", body, zero_and_free);
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    // The engine takes the content type through a call of its own, whatever case the handler wrote
    // the name in. The header is still appended with the rest, so the page sees it too.
    if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0)
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The engine keeps what it needs of the response and the stream; these calls drop the local
  // references.
  g_object_unref(response);
  g_object_unref(stream);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  // Points at the element of Impl's `schemes` that create registered for this scheme.
  auto* registration = static_cast<SchemeRegistration*>(data);
  SchemeRequest req;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A request without a method is treated as a GET.
  req.method = method != nullptr ? method : "GET";
  req.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char *name = nullptr, *value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) req.headers.emplace_back(name, value);
  }
  if (!registration->off_main_thread) {
    // The handler blocks the main loop here until it answers, so this path suits quick handlers.
    finish_scheme_request(request, registration->handler(req));
    return;
  }
  // The handler runs on GLib's worker pool; the task's callback finishes the
  // request back on this (the main) thread, as the engine requires.
  struct Pending {
    // Holds an extra reference, since the engine's callback returns long before the worker has an
    // answer.
    WebKitURISchemeRequest* request;
    SchemeRequest req;
    // A copy, so the worker does not read the view's options from another thread or after the view
    // has gone.
    std::function<SchemeResponse(const SchemeRequest&)> handler;
    SchemeResponse answer;
  };
  auto* pending =
      new Pending{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::move(req), registration->handler, {}};
  // The task remembers the main context it is created on, which is why its callback comes back to
  // this thread. That callback is the one place where the Pending is freed.
  GTask* task = g_task_new(
      nullptr, nullptr,
      +[](GObject*, GAsyncResult*, gpointer data) {
        auto* done = static_cast<Pending*>(data);
        finish_scheme_request(done->request, std::move(done->answer));
        g_object_unref(done->request);
        delete done;
      },
      pending);
  // No free function is given because the callback deletes the Pending; a second owner would free
  // it twice.
  g_task_set_task_data(task, pending, nullptr);
  g_task_run_in_thread(
      task, +[](GTask* t, gpointer, gpointer data, GCancellable*) {
        auto* work = static_cast<Pending*>(data);
        // Needs no lock: the main thread does not touch the Pending again until the task has
        // returned its result.
        work->answer = work->handler(work->req);
        g_task_return_boolean(t, TRUE);
      });
  // GLib holds the task while it runs, so this does not cut it short.
  g_object_unref(task);
}

// TRUE tells the engine the decision has been made here, and FALSE leaves it to the engine's
// default handling. Each refusal must therefore both ignore the decision and return TRUE.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* impl = static_cast<WebView::Impl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && impl->options.refuse_new_windows) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && impl->options.allow_navigation) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A missing address is passed as an empty string, so the callback has to be ready for one.
    if (!impl->options.allow_navigation(uri != nullptr ? uri : "")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE && impl->options.refuse_downloads) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // A response the view cannot display would otherwise be turned into a download.
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

std::expected<std::unique_ptr<WebView>, std::string> WebView::create(Window& window, WebViewOptions options) {
  // Covers a Window whose widget was destroyed, by destroy() or by GTK. On the later error returns
  // `web` is destroyed, and ~WebView copes with members still null.
  if (window.native() == nullptr) return std::unexpected("the window is gone");
  std::unique_ptr<WebView> web(new WebView());
  web->impl_ = std::make_unique<Impl>();
  Impl& impl = *web->impl_;
  // Moved in before anything takes an address, because the schemes and handlers below point into
  // this copy rather than the parameter.
  impl.options = std::move(options);
  const WebViewOptions& o = impl.options;

  std::string data_dir, cache_dir;
  if (o.data_dir) {
    // With a data_dir of /a the engine uses /a/data and /a/cache. The strings are declared outside
    // the block so that their c_str() pointers are still valid in the call below.
    data_dir = (*o.data_dir / "data").string();
    cache_dir = (*o.data_dir / "cache").string();
  }
  // These properties can be set at construction alone, as can the context's manager. Null
  // directories leave the choice to the engine.
  WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "is-ephemeral", o.ephemeral ? TRUE : FALSE, "base-data-directory",
                   o.data_dir ? data_dir.c_str() : nullptr, "base-cache-directory",
                   o.data_dir ? cache_dir.c_str() : nullptr, nullptr));
  impl.context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
  g_object_unref(manager);
  if (impl.context == nullptr) return std::unexpected("cannot create a web context");

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.context);
  // Registered before the view exists, so its first load can already use the schemes. The loop
  // variable is a reference because its address is what on_scheme_request receives.
  for (auto& scheme : impl.options.schemes) {
    webkit_web_context_register_uri_scheme(impl.context, scheme.scheme.c_str(), on_scheme_request, &scheme, nullptr);
    if (scheme.secure) webkit_security_manager_register_uri_scheme_as_secure(security, scheme.scheme.c_str());
    if (scheme.cors_enabled)
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.scheme.c_str());
    if (scheme.local) webkit_security_manager_register_uri_scheme_as_local(security, scheme.scheme.c_str());
  }
  // on_decide_policy turns away responses that cannot be shown; this also catches downloads begun
  // in other ways, such as by a link's download attribute.
  if (o.refuse_downloads) {
    g_signal_connect(impl.context, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                       // Holding the destination as well: nothing can fall back to the
                       // engine's own choice of folder, even if the cancel came late.
                       g_signal_connect(download, "decide-destination",
                                        G_CALLBACK(+[](WebKitDownload* d, gchar*, gpointer) -> gboolean {
                                          webkit_download_cancel(d);
                                          return TRUE;
                                        }),
                                        nullptr);
                       webkit_download_cancel(download);
                     }),
                     nullptr);
  }

  impl.content = webkit_user_content_manager_new();
  for (const auto& source : o.document_start_scripts) {
    // The two null lists mean the script is not limited to certain addresses. The manager keeps
    // its own reference to it.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(impl.content, script);
    webkit_user_script_unref(script);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, o.developer_tools ? TRUE : FALSE);
  // Off in both cases, so that the autoplay policy set further down is what carries
  // allow_autoplay.
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, o.console_to_stdout ? TRUE : FALSE);
  // Without this every document of a local scheme is an origin of its own, and
  // fetch() of the page's own files turns into a cross-origin request.
  webkit_settings_set_allow_file_access_from_file_urls(settings, o.local_scheme_same_origin ? TRUE : FALSE);
  // Under a Chinese locale fontconfig answers the generic families with a CJK
  // font, whose full-width quotes and apostrophes open gaps in Latin text of a
  // book. Latin families first; CJK text still falls back per character.
  webkit_settings_set_default_font_family(settings, "DejaVu Sans");
  webkit_settings_set_sans_serif_font_family(settings, "DejaVu Sans");
  webkit_settings_set_serif_font_family(settings, "DejaVu Serif");
  webkit_settings_set_monospace_font_family(settings, "DejaVu Sans Mono");
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
      "autoplay", o.allow_autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY, nullptr);
  impl.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.context, "user-content-manager",
                                           impl.content, "settings", settings, "website-policies", policies, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  if (impl.view == nullptr) return std::unexpected("cannot create a web view");
  // A new widget comes with a floating reference. Sinking it makes this reference ours, so the
  // view object stays valid even if the window destroys its children first.
  g_object_ref_sink(impl.view);

  // Connected before the handler is registered, so no message can arrive unheard. For a handler
  // named "app" the signal is "script-message-received::app".
  if (!o.message_handler.empty()) {
    const std::string signal = "script-message-received::" + o.message_handler;
    g_signal_connect(impl.content, signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                       auto* me = static_cast<Impl*>(data);
                       if (!me->options.on_message || me->view == nullptr) return;
                       JSCValue* value = webkit_javascript_result_get_js_value(result);
                       // Numbers, objects and other values that are not strings are dropped
                       // without a word; a page has to send structured data as text.
                       if (!jsc_value_is_string(value)) return;
                       // A newly allocated copy, freed once the callback has returned.
                       char* text = jsc_value_to_string(value);
                       // The sender is the top-frame document: the scripts live in the top frame only.
                       const char* uri = webkit_web_view_get_uri(me->view);
                       me->options.on_message(text, uri != nullptr ? uri : "");
                       g_free(text);
                     }),
                     &impl);
    webkit_user_content_manager_register_script_message_handler(impl.content, o.message_handler.c_str());
  }
  g_signal_connect(impl.view, "decide-policy", G_CALLBACK(on_decide_policy), &impl);
  // Real input reaches the view's widget before the page: what a page's script
  // does by itself is told from what the user asked for by these times.
  for (const char* signal : {"button-press-event", "button-release-event", "key-press-event", "touch-event"}) {
    g_signal_connect(impl.view, signal, G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                       static_cast<Impl*>(data)->last_input = std::chrono::steady_clock::now();
                       // FALSE passes the event on, so the page still gets its clicks and keys.
                       return FALSE;
                     }),
                     &impl);
  }
  // Null declines to make a second view, whatever refuse_new_windows says.
  g_signal_connect(impl.view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  g_signal_connect(impl.view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     auto* me = static_cast<Impl*>(data);
                     if (!me->options.on_load) return;
                     // The redirect and commit stages are not reported. A load that failed also
                     // ends with the finished event, so `finished` does not mean the page arrived.
                     if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
                     const char* uri = webkit_web_view_get_uri(view);
                     me->options.on_load(event == WEBKIT_LOAD_FINISHED, uri != nullptr ? uri : "");
                   }),
                   &impl);
  g_signal_connect(impl.view, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
                     auto* me = static_cast<Impl*>(data);
                     const char* title = webkit_web_view_get_title(view);
                     // A page without a title is reported as an empty one.
                     if (me->options.on_title) me->options.on_title(title != nullptr ? title : "");
                   }),
                   &impl);

  GdkRGBA background = to_gdk(o.background);
  webkit_web_view_set_background_color(impl.view, &background);
  // The view is not shown here. Window::show shows the window with its children, so call it after
  // this.
  gtk_container_add(GTK_CONTAINER(window.native()), GTK_WIDGET(impl.view));
  return web;
}

WebView::~WebView() {
  if (!impl_) return;
  if (impl_->view != nullptr) {
    // The handlers that carry the Impl as their data are removed first, because tearing down the
    // view may emit signals while the Impl is going away.
    g_signal_handlers_disconnect_matched(impl_->view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, impl_.get());
    g_signal_handlers_disconnect_matched(impl_->content, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, impl_.get());
    GtkWidget* widget = GTK_WIDGET(impl_->view);
    // If the window was destroyed earlier the view has no parent left, and there is nothing to
    // remove it from.
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(parent), widget);
    gtk_widget_destroy(widget);
    g_object_unref(impl_->view);
    impl_->view = nullptr;
  }
  if (impl_->content != nullptr) g_object_unref(impl_->content);
  // Released last, as the view was built on it and its schemes point into the options, which go
  // with impl_ after this body.
  if (impl_->context != nullptr) g_object_unref(impl_->context);
}

void WebView::load_uri(const std::string& uri) { webkit_web_view_load_uri(impl_->view, uri.c_str()); }
// Without a base address the page counts as about:blank, so relative links in it do not resolve.
void WebView::load_html(const std::string& html) { webkit_web_view_load_html(impl_->view, html.c_str(), nullptr); }
void WebView::evaluate_script(const std::string& script) {
  // The null world name runs the script in the page's own world, where it sees the page's
  // variables.
  webkit_web_view_evaluate_javascript(impl_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}
bool WebView::user_input_within(std::chrono::milliseconds window) const {
  // False until the first input. The limit itself counts: input exactly 500 ms ago is within a
  // window of 500 ms.
  return impl_->last_input && std::chrono::steady_clock::now() - *impl_->last_input <= window;
}
std::string WebView::uri() const {
  // Null before the first load.
  const char* uri = webkit_web_view_get_uri(impl_->view);
  return uri != nullptr ? uri : "";
}

// ---- Dialogs ----

void show_error_box(const std::string& title, const std::string& text, Window* owner) {
  // Checked before GTK is touched, so tests can take this path without a display.
  if (const char* log = test_dialog_log()) {
    append_test_line(log, "message-box\t" + title + "\t" + text);
    return;
  }
  // The text goes through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(owner != nullptr ? GTK_WINDOW(owner->native()) : nullptr, GTK_DIALOG_MODAL,
                                             GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // Runs a nested main loop until the user answers, so timers and posted functions can run before
  // this returns. Callers must not assume their state stood still.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

std::optional<std::filesystem::path> save_file_dialog(Window* owner, const SaveDialogOptions& options) {
  if (const char* log = test_dialog_log()) {
    std::string line = "save-dialog\t" + options.title + "\t" + options.proposed_name;
    // The line has three tab-separated fields, or five with a filter, such as save-dialog, Save,
    // a.txt, Text, *.txt.
    if (options.filter) line += "\t" + options.filter->first + "\t" + options.filter->second;
    append_test_line(log, line);
    const char* answer = std::getenv("QV_TEST_SAVE_PATH");
    if (answer == nullptr || *answer == '\0') return std::nullopt;
    return std::filesystem::path(answer);
  }
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(options.title.c_str(), owner != nullptr ? GTK_WINDOW(owner->native()) : nullptr,
                                  GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // GTK asks the user before an existing file is accepted, so a returned path may name a file that
  // is to be replaced.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), options.proposed_name.c_str());
  if (options.filter) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, options.filter->first.c_str());
    gtk_file_filter_add_pattern(filter, options.filter->second.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  }
  std::optional<std::filesystem::path> chosen;
  // Cancelling or closing the dialog leaves `chosen` empty.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  // A native chooser is a plain object and not a widget, so it is released rather than destroyed.
  g_object_unref(chooser);
  return chosen;
}

// ---- ProgressCard ----

std::optional<std::pair<int, int>> primary_screen_size() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Some window systems name no primary monitor; the first one stands in for it.
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  return std::make_pair(area.width, area.height);
}

std::unique_ptr<ProgressCard> ProgressCard::create(int width, int height, std::optional<int> left,
                                                   std::optional<int> top) {
  std::unique_ptr<ProgressCard> card(new ProgressCard());
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Still answers a card, one without a window: its drawing and raising calls do nothing and
  // closed() stays false.
  if (widget == nullptr) return card;
  card->widget_ = widget;
  GtkWindow* w = GTK_WINDOW(widget);
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_skip_taskbar_hint(w, TRUE);
  gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
  gtk_window_set_keep_above(w, TRUE);
  gtk_window_set_resizable(w, FALSE);
  gtk_widget_set_size_request(widget, width, height);
  if (left || top) {
    int x = 0, y = 0;
    // The move needs both coordinates, so an absent one is filled from the current position: left
    // 100 with no top moves to 100 and the present y.
    gtk_window_get_position(w, &x, &y);
    gtk_window_move(w, left.value_or(x), top.value_or(y));
  }
  // Keeps GTK from painting its own background; draw() fills the whole card.
  gtk_widget_set_app_paintable(widget, TRUE);
  g_signal_connect(widget, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer self) -> gboolean {
                     return ProgressCard::draw(w, cr, self);
                   }),
                   card.get());
  // The close handler gets its own share of the flag instead of the card's address. destroy()
  // disconnects by that address, so this handler stays until the widget goes, and its share is
  // deleted with it.
  auto closed = card->closed_;
  g_signal_connect_data(
      widget, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer flag) -> gboolean {
        *static_cast<std::shared_ptr<bool>*>(flag)->get() = true;
        // Destroying here fires the "destroy" handler below, which clears widget_, so later calls
        // on the card do nothing. Unlike Window, the card goes at once when the user closes it.
        gtk_widget_destroy(w);
        return TRUE;
      }),
      new std::shared_ptr<bool>(closed),
      +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<bool>*>(data); }, GConnectFlags(0));
  g_signal_connect(widget, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<ProgressCard*>(self)->widget_ = nullptr; }),
                   card.get());
  gtk_widget_show_all(widget);
  return card;
}

ProgressCard::~ProgressCard() { destroy(); }

int ProgressCard::draw(void* widget, void* cairo, void* self) {
  auto* me = static_cast<ProgressCard*>(self);
  auto* cr = static_cast<cairo_t*>(cairo);
  const int w = std::max(gtk_widget_get_allocated_width(GTK_WIDGET(widget)), 2);
  const unsigned p = std::min(me->percent_, 100u);
  cairo_set_source_rgb(cr, 249 / 255.0, 249 / 255.0, 249 / 255.0);
  cairo_paint(cr);
  auto bar = [cr](double x0, double x1, double r, double g, double b) {
    // The radius is half the bar's height of 8, which makes both ends half circles.
    const double y0 = 48, y1 = 56, radius = 4;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - radius, y0 + radius, radius, -G_PI / 2, 0);
    cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, G_PI / 2);
    cairo_arc(cr, x0 + radius, y1 - radius, radius, G_PI / 2, G_PI);
    cairo_arc(cr, x0 + radius, y0 + radius, radius, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0);
    cairo_fill(cr);
  };
  bar(24, w - 24, 229, 229, 229);
  // The filled part is left out while it would be narrower than one pixel. On a card 300 wide the
  // track is 252: 1 percent gives 2 pixels, and 50 percent gives 126, ending at x 150.
  if (static_cast<long>(w - 48) * p >= 100) bar(24, 24 + (w - 48) * static_cast<long>(p) / 100, 0, 96, 201);
  PangoLayout* label = gtk_widget_create_pango_layout(GTK_WIDGET(widget), "loading");
  int lw = 0, lh = 0;
  pango_layout_get_pixel_size(label, &lw, &lh);
  cairo_set_source_rgb(cr, 97 / 255.0, 97 / 255.0, 97 / 255.0);
  // Centres the text on y 29: a label 18 high starts at 20.
  cairo_move_to(cr, 24, 29 - lh / 2.0);
  pango_cairo_show_layout(cr, label);
  g_object_unref(label);
  const std::string text = std::to_string(p) + "%";
  PangoLayout* percent = gtk_widget_create_pango_layout(GTK_WIDGET(widget), text.c_str());
  pango_layout_get_pixel_size(percent, &lw, &lh);
  cairo_set_source_rgb(cr, 62 / 255.0, 62 / 255.0, 62 / 255.0);
  // Aligns the number with the right end of the track. On a card 300 wide, text 30 wide starts at
  // 246 and ends at 276.
  cairo_move_to(cr, w - 24 - lw, 29 - lh / 2.0);
  pango_cairo_show_layout(cr, percent);
  g_object_unref(percent);
  return TRUE;
}

void ProgressCard::set_percent(unsigned percent) {
  percent_ = std::min(percent, 100u);
  // This asks for a redraw and does not paint. The new value appears when the loop or pump_events
  // next handles events.
  if (widget_ != nullptr) gtk_widget_queue_draw(GTK_WIDGET(widget_));
}

void ProgressCard::raise() {
  if (widget_ != nullptr) {
    // Asks again to be kept above other windows; it does not request the keyboard focus.
    gtk_window_set_keep_above(GTK_WINDOW(widget_), TRUE);
    gtk_widget_show(GTK_WIDGET(widget_));
  }
}

void ProgressCard::destroy() {
  if (widget_ != nullptr) {
    GtkWidget* w = GTK_WIDGET(widget_);
    // Same order as in Window::destroy. Ending the card this way leaves `closed` as it was, so the
    // flag tells a user's close from the program's own.
    widget_ = nullptr;
    g_signal_handlers_disconnect_matched(w, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    gtk_widget_destroy(w);
  }
}

// For programs that are busy on the main thread without a running loop. Due timers and posted
// functions run here as well as drawing and closing, so closed() may change across this call.
void ProgressCard::pump_events() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace platform::gui
