// The open, folder and save dialogs pages ask for. What the user picks is added
// to the asset scope so the page may read it. QV_TEST_DIALOG_LOG replaces the
// dialog with a logged line and an answer from the environment.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shell_impl.hpp"

namespace platform::shell {
namespace {

namespace fs = std::filesystem;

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

void Shell::Impl::handle_file_dialog(GtkWindow* gw, const std::string& op, const Json& args,
                                     const std::shared_ptr<InvokeReply>& answer) {
  auto ok = [&](const Json& value) { answer->resolve_json(dump(value)); };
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
}

}  // namespace platform::shell
