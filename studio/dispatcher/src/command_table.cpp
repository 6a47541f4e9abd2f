/*
 * Holds the fixed list of commands that can be called by name, with the arguments each one takes
 * and the place where it runs. CommandRegistry::bind refuses a name that has no row here, and the
 * dispatcher looks up the row first, then the bound body. The row's argument list drives
 * extract_args, and its run mode decides between answering on the calling thread and going through
 * the runtime. The data is constant and shared by all threads without a lock.
 */
#include "studio/dispatcher/command_table.hpp"

#include <array>

namespace studio {
namespace {

using enum ArgType;
// With no specs to check, extraction accepts whatever payload arrives, be it an object with
// unknown keys or raw bytes.
constexpr std::array<ArgSpec, 0> kNone{};
constexpr std::array kEnabled{ArgSpec{"enabled", Boolean}};
constexpr std::array kUrl{ArgSpec{"url", Text}};
constexpr std::array kLabelScript{ArgSpec{"label", Text}, ArgSpec{"script", Text}};
constexpr std::array kTitle{ArgSpec{"title", Text}};
constexpr std::array kExportWrite{ArgSpec{"session", Text}, ArgSpec{"path", Text}, ArgSpec{"dataBase64", Text}};
// The two lists are separate arguments, and nothing in these specs ties their lengths together.
constexpr std::array kExportWriteBatch{ArgSpec{"session", Text}, ArgSpec{"paths", TextList},
                                       ArgSpec{"dataBase64", TextList}};
// Body takes the whole payload as raw bytes, so a JSON object is refused even when it has a `body`
// key.
constexpr std::array kBody{ArgSpec{"body", Body}};
constexpr std::array kSession{ArgSpec{"session", Text}};
constexpr std::array kCommitDir{ArgSpec{"session", Text}, ArgSpec{"targetDir", Text}, ArgSpec{"folderName", Text}};
constexpr std::array kFinish{ArgSpec{"session", Text}, ArgSpec{"outputPath", Text}};
constexpr std::array kPath{ArgSpec{"path", Text}};
constexpr std::array kForm{ArgSpec{"url", Text}, ArgSpec{"formBody", Text}};
// The checksum may be missing or null, but a value of another type, such as false, is still
// rejected.
constexpr std::array kUpdate{ArgSpec{"url", Text}, ArgSpec{"version", Text}, ArgSpec{"sha256", OptionalText}};
constexpr std::array kRoot{ArgSpec{"root", Text}};
constexpr std::array kBookId{ArgSpec{"bookId", Text}};
constexpr std::array kFromTo{ArgSpec{"from", Text}, ArgSpec{"to", Text}};
// The order of the specs shows in the answers: with a numeric root and a textual append, the
// rejection names root.
constexpr std::array kChunk{ArgSpec{"root", Text}, ArgSpec{"rel", Text}, ArgSpec{"dataBase64", Text},
                            ArgSpec{"append", Boolean}};
constexpr std::array kRootRel{ArgSpec{"root", Text}, ArgSpec{"rel", Text}};
constexpr std::array kRootName{ArgSpec{"root", Text}, ArgSpec{"name", Text}};
constexpr std::array kSave{ArgSpec{"path", Text}, ArgSpec{"dataBase64", Text}};

// Main blocks the caller until the body has answered, so it suits short work; Task returns at once
// and answers from a pool thread.
constexpr auto M = Runs::Main;
constexpr auto T = Runs::Task;

// Rows need static storage because the dispatcher carries their addresses into jobs that outlive
// the call. A new row also needs the count in args_test.cpp raised.
const std::array kTable{
    // System commands and the pending-open-files list.
    CommandSpec{"get_app_version", kNone, M},
    CommandSpec{"take_pending_open_files", kNone, M},
    CommandSpec{"get_launch_at_startup", kNone, M},
    CommandSpec{"set_launch_at_startup", kEnabled, M},
    CommandSpec{"open_external_url", kUrl, M},
    CommandSpec{"open_ad_notification", kUrl, M},
    CommandSpec{"eval_webview_script", kLabelScript, M},
    // Export sessions and packer runs.
    CommandSpec{"zeft_toolchain_status", kNone, M},
    CommandSpec{"zeft_export_start", kTitle, T},
    CommandSpec{"zeft_export_write", kExportWrite, T},
    CommandSpec{"zeft_export_write_batch", kExportWriteBatch, T},
    // The same as a raw byte body (see studio/export/write_frames.hpp): no base64, no JSON.
    CommandSpec{"zeft_export_write_frames", kBody, T},
    CommandSpec{"zeft_export_cancel", kSession, T},
    CommandSpec{"zeft_export_commit_directory", kCommitDir, T},
    CommandSpec{"zeft_export_finish", kFinish, T},
    CommandSpec{"zeft_default_output_path", kTitle, T},
    CommandSpec{"zeft_reveal_in_folder", kPath, T},
    // Network services.
    CommandSpec{"fetch_remote_text", kUrl, T},
    CommandSpec{"fetch_remote_form", kForm, T},
    CommandSpec{"fetch_remote_binary", kUrl, T},
    CommandSpec{"fetch_vyleaf_cover", kUrl, T},
    CommandSpec{"download_and_install_update", kUpdate, T},
    // File services.
    CommandSpec{"get_open_cache_root", kNone, T},
    CommandSpec{"get_open_cache_default_root", kNone, T},
    CommandSpec{"set_open_cache_root", kPath, T},
    CommandSpec{"reveal_open_cache_root", kRoot, T},
    CommandSpec{"migrate_open_cache", kFromTo, T},
    CommandSpec{"open_cache_same_folder", kFromTo, T},
    CommandSpec{"open_cache_stats", kRoot, T},
    CommandSpec{"clear_open_cache", kRoot, T},
    CommandSpec{"write_open_cache_chunk", kChunk, T},
    CommandSpec{"read_open_cache_file", kRootRel, T},
    CommandSpec{"delete_open_cache_entry_dir", kRootName, T},
    CommandSpec{"get_html_resource_root", kNone, T},
    CommandSpec{"remove_html_resource_dir", kBookId, T},
    CommandSpec{"list_directory_files", kRoot, T},
    CommandSpec{"save_exported_file", kSave, T},
};

}  // namespace

std::span<const CommandSpec> command_table() { return kTable; }

// Compares whole names, case included, and scans from the top, so a duplicated name would always
// yield its first row. Callers must handle nullptr for an unknown name.
const CommandSpec* find_command_spec(std::string_view name) {
  for (const auto& spec : kTable) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace studio
