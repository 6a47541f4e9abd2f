// Cold start to first paint of index.html: the embedded asset table served over
// qv://localhost/ against the same page tree (web/dist) served from plain files
// by a plain scheme handler at the same address, each in a fresh web context
// (new web process) in this process, alternating rounds. Both sides load the
// same URL under the same scheme registration, so both run the whole app; only
// where the bytes come from differs. Prints the medians and their ratio.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/mime.hpp"
#include "qv/embedded_assets.hpp"

const qv::AssetTable& qv_studio_assets();

namespace {

using Clock = std::chrono::steady_clock;

// Reported once the page has loaded and two frames have been produced.
const char* kPaintProbe = R"JS(
window.addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() =>
  window.webkit.messageHandlers.bench.postMessage('painted'))));
)JS";

void answer(WebKitURISchemeRequest* request, std::vector<std::uint8_t>&& bytes, const char* type);

void serve(WebKitURISchemeRequest* request, gpointer) {
  // The same work the studio's page scheme does: exact lookup, Brotli, answer.
  std::string path = webkit_uri_scheme_request_get_path(request);
  const auto& table = qv_studio_assets();
  const qv::AssetEntry* entry = qv::find_asset(table, path);
  if (!entry) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  auto bytes = qv::read_asset(table, *entry);
  answer(request, std::move(*bytes), entry->content_type);
}

void answer(WebKitURISchemeRequest* request, std::vector<std::uint8_t>&& bytes, const char* type) {
  auto* heap = new std::vector<std::uint8_t>(std::move(bytes));
  GBytes* body = g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer d) { delete static_cast<std::vector<std::uint8_t>*>(d); }, heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Access-Control-Allow-Origin", "qv://localhost");
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// The baseline: the same files read from web/dist as they are, no table, no Brotli.
void serve_plain(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  std::ifstream in(std::string(QV_WEB_DIST) + path, std::ios::binary | std::ios::ate);
  if (!in || path.find("..") != std::string::npos) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  answer(request, std::move(bytes), platform::content_type_for_path(path));
}

double load_once(bool embedded) {
  const char* url = "qv://localhost/index.html";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The studio shell's registration, for both sides: secure and CORS-enabled, not local.
  webkit_security_manager_register_uri_scheme_as_secure(security, "qv");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "qv");
  webkit_web_context_register_uri_scheme(context, "qv", embedded ? serve : serve_plain, nullptr, nullptr);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "bench");
  WebKitUserScript* probe = webkit_user_script_new(kPaintProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, probe);
  webkit_user_script_unref(probe);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 960);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);

  bool painted = false;
  g_signal_connect(ucm, "script-message-received::bench",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, bool* done) { *done = true; }), &painted);
  const auto start = Clock::now();
  webkit_web_view_load_uri(view, url);
  const auto limit = start + std::chrono::seconds(30);
  while (!painted && Clock::now() < limit) g_main_context_iteration(nullptr, TRUE);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  gtk_widget_destroy(window);
  g_object_unref(ucm);
  g_object_unref(context);
  g_object_unref(data);
  for (int i = 0; i < 50 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  return painted ? ms : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "needs a display (run under xvfb-run)\n");
    return 1;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::vector<double> embedded, files;
  load_once(true);  // warm the system's own caches once for both
  load_once(false);
  for (int i = 0; i < rounds; ++i) {
    // Alternate which side goes first so a busy machine hits both alike.
    const bool embedded_first = i % 2 == 0;
    const double a = load_once(embedded_first);
    const double b = load_once(!embedded_first);
    embedded.push_back(embedded_first ? a : b);
    files.push_back(embedded_first ? b : a);
  }
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  const double e = median(embedded), f = median(files);
  std::printf("cold start to first paint of index.html, median of %d rounds\n", rounds);
  std::printf("  embedded asset table (qv://localhost/): %8.1f ms\n", e);
  std::printf("  plain files (web/dist, plain handler):   %8.1f ms\n", f);
  std::printf("  ratio embedded / files: %.3f (goal <= 1.10); load average %.2f\n", f > 0 ? e / f : 0.0, load);
  if (e < 0 || f < 0) std::printf("  (a negative time means that side never painted)\n");
  return 0;
}
