// Downloads of every web view on the studio's web context (the main view and
// every child view): the engine never picks a place by itself. A download the
// policy refuses is cancelled before anything is written; an allowed one waits
// for the user's name in the studio's save dialog (overwrite confirmed there).
// QV_TEST_DIALOG_LOG replaces the dialog with a logged line and the answer
// QV_TEST_SAVE_PATH (a folder there means the proposed name in it).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/shell/download_policy.hpp"
#include "shell_impl.hpp"

namespace platform::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDialogTitle = "保存下载的文件";

gboolean hold_destination(WebKitDownload*, gchar*, gpointer) { return TRUE; }

void refuse(WebKitDownload* download, const char* uri, const char* why) {
  // Holding the destination first: even a cancel that comes late cannot fall
  // back to the engine's own choice of folder.
  g_signal_connect(download, "decide-destination", G_CALLBACK(hold_destination), nullptr);
  webkit_download_cancel(download);
  std::fprintf(stderr, "qv-daverazez: refused a download (%s): %.200s\n", why, uri);
  std::fflush(stderr);
}

struct Asking {
  Shell::Impl* impl;
  WebKitDownload* download;  // held until the user answered
  std::string proposed;
};

void answer(Asking* asking, const std::optional<fs::path>& chosen) {
  if (chosen) {
    // The user chose this name and confirmed replacing an existing file.
    webkit_download_set_allow_overwrite(asking->download, TRUE);
    gchar* uri = g_filename_to_uri(chosen->c_str(), nullptr, nullptr);
    if (uri != nullptr) {
      webkit_download_set_destination(asking->download, uri);
      g_free(uri);
    } else {
      webkit_download_cancel(asking->download);
    }
  } else {
    webkit_download_cancel(asking->download);
  }
  asking->impl->download_dialog_open = false;
  g_object_unref(asking->download);
  delete asking;
}

void ask(Asking* asking) {
  if (const char* log = std::getenv("QV_TEST_DIALOG_LOG"); log != nullptr && *log != '\0') {
    std::ofstream(log, std::ios::app) << "save-dialog\t" << kDialogTitle << '\t' << asking->proposed << '\n';
    const char* chosen = std::getenv("QV_TEST_SAVE_PATH");
    if (chosen == nullptr || *chosen == '\0') return answer(asking, std::nullopt);
    fs::path path(chosen);
    std::error_code ec;
    if (fs::is_directory(path, ec)) path /= asking->proposed;
    return answer(asking, path);
  }
  GtkWindow* parent = nullptr;
  if (WebKitWebView* view = webkit_download_get_web_view(asking->download)) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(top)) parent = GTK_WINDOW(top);
  }
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(kDialogTitle, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
    gtk_file_chooser_set_current_folder(chooser, downloads);
  gtk_file_chooser_set_current_name(chooser, asking->proposed.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, Asking* a) {
                     std::optional<fs::path> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         chosen = fs::path(name);
                         g_free(name);
                       }
                     }
                     answer(a, chosen);
                     g_object_unref(d);
                   }),
                   asking);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, Shell::Impl* impl) {
  // Two downloads may pass the first check before either asks: one dialog at a time.
  if (impl->download_dialog_open) {
    webkit_download_cancel(download);
    return TRUE;
  }
  impl->download_dialog_open = true;
  ask(new Asking{impl, WEBKIT_DOWNLOAD(g_object_ref(download)), download_file_name(suggested ? suggested : "")});
  return TRUE;
}

}  // namespace

void Shell::Impl::on_download_started(WebKitDownload* download) {
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (uri == nullptr) uri = "";
  const View* view = nullptr;
  if (WebKitWebView* wv = webkit_download_get_web_view(download)) {
    for (const auto& [label, v] : views) {
      if (v->view == wv) view = v.get();
    }
  }
  if (view == nullptr) return refuse(download, uri, "no view of the studio");
  const gint64 window = std::chrono::microseconds(kDownloadGestureWindow).count();
  DownloadRequest request;
  request.studio_view = !view->remote;
  request.uri = uri;
  request.recent_gesture = view->last_gesture != 0 && g_get_monotonic_time() - view->last_gesture <= window;
  request.dialog_open = download_dialog_open;
  if (decide_download(request) == DownloadAction::Refuse)
    return refuse(download, uri, download_dialog_open ? "a save dialog is open" : "not asked for by the user");
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), this);
}

}  // namespace platform::shell
