// Shell: the web context, its schemes and languages, the automation session,
// and the public calls that reach windows and views by label.
#include "platform/shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "shell_impl.hpp"

namespace platform::shell {

namespace fs = std::filesystem;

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
  // No page of any view writes a file by itself (downloads.cpp).
  g_signal_connect(
      impl->context, "download-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, Impl* self) { self->on_download_started(download); }),
      raw);
  if (impl->config.automation) enable_automation(*raw);
  webkit_web_context_register_uri_scheme(
      impl->context, "qv",
      [](WebKitURISchemeRequest* r, gpointer d) {
        auto* self = static_cast<Impl*>(d);
        if (!serve_byte_answer(r) && !self->serve_byte_call(r)) self->serve_studio(r);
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
