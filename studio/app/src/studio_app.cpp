/*
 * Takes the program from its command line to its exit status: GTK, the command registry, the
 * context, the single-instance check, the shell, the main window and then the loop. A page's call
 * enters through on_invoke, goes to the dispatcher with a context for its window, and is answered
 * through a ReplyResponder. Commands reach the shell through ShellAdapter, which is made before
 * the shell exists and sees it through a shared pointer variable. The callbacks refer to locals of
 * run_studio, which ends the process instead of returning.
 */
#include "studio_app.hpp"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "app_context.hpp"
#include "command_modules.hpp"
#include "platform/paths.hpp"
#include "platform/shell/single_instance.hpp"
#include "qv/embedded_assets.hpp"
#include "studio/dispatcher/arguments_text.hpp"
#include "studio/dispatcher/dispatcher.hpp"

namespace studio {
namespace {
namespace fs = std::filesystem;
namespace shell = platform::shell;

[[noreturn]] void end_process(int status) {
  // _exit skips the flushing of stdio buffers, as well as atexit handlers and static destructors,
  // so text still buffered would be lost without these two calls.
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may be waiting on the network or a child; nothing of theirs
  // needs an orderly end.
  ::_exit(status);
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "qv-daverazez: %s\n", message.c_str());
  end_process(101);
}

class ShellCommandContext : public CommandContext {
 public:
  ShellCommandContext(shell::Shell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}
  const std::string& caller_label() const override { return label_; }
  void emit_event(std::string_view event, const Json& payload) override {
    // The replace handler turns invalid UTF-8 in a string into U+FFFD; the default handler would
    // throw from dump instead. An indent of -1 gives compact text on one line.
    shell_.emit(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  void exit_app(int status) override { shell_.quit(status); }
  void allow_asset_path(const fs::path& path) override { shell_.asset_scope().allow(path); }

 private:
  shell::Shell& shell_;
  std::string label_;
};

// Carries a command's answer back to the page that asked. It shares ownership of the reply, so the
// reply stays alive for as long as a command holds its responder, even after on_invoke has
// returned.
class ReplyResponder : public Responder {
 public:
  explicit ReplyResponder(std::shared_ptr<shell::InvokeReply> reply) : reply_(std::move(reply)) {}
  void resolve_json(std::string json_text) override { reply_->resolve_json(std::move(json_text)); }
  void resolve_bytes(std::vector<std::uint8_t> bytes) override { reply_->resolve_bytes(std::move(bytes)); }
  void reject(std::string text) override { reply_->reject(std::move(text)); }

 private:
  std::shared_ptr<shell::InvokeReply> reply_;
};

class ShellAdapter : public SystemShell {
 public:
  explicit ShellAdapter(shell::Shell*& shell) : shell_(shell) {}
  bool has_webview(std::string_view label) const override { return shell_->has_webview(label); }
  std::expected<void, std::string> show_window(std::string_view label) override { return shell_->show_window(label); }
  std::expected<void, std::string> focus_window(std::string_view label) override { return shell_->focus_window(label); }
  std::expected<void, std::string> raise_window(std::string_view label) override { return shell_->raise_window(label); }
  std::expected<void, std::string> open_notification_window(const std::string& url) override {
    shell::WindowSpec spec;
    spec.label = "ad-notification";
    spec.title = "通知";
    spec.url = url;
    spec.width = 920;
    spec.height = 640;
    spec.min_width = 480;
    spec.min_height = 360;
    return shell_->create_window(spec);
  }
  std::expected<void, std::string> eval_script(std::string_view label, const std::string& script) override {
    return shell_->eval_script(label, script);
  }
  void emit(std::string_view event, const Json& payload) override {
    shell_->emit(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  void allow_asset_path(const fs::path& path) override { shell_->asset_scope().allow(path); }

 private:
  // A reference to the caller's pointer, not a copy of it: run_studio builds this adapter while
  // the pointer is still null and sets it later. No method may be called before then, and the
  // pointer variable must outlive the adapter.
  shell::Shell*& shell_;
};

struct ContextJob {
  const StudioOptions* options;
  std::optional<AppContext> context;
  std::string error;
};

// Built on a thread of its own with an 8 MiB stack while the main thread waits.
AppContext build_context_on_thread(const StudioOptions& options) {
  // The thread writes into this local, so the function must not return while the thread runs: past
  // a successful pthread_create it either joins or ends the process.
  ContextJob job{&options, std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<ContextJob*>(data);
        j->context = generated_app_context(*j->options);
        // The context is already set at this point, so a missing table is told through the error
        // text; the caller has to check both fields.
        if (j->context->assets == nullptr) j->error = "no embedded page table";
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  // The pthread calls return their error number and do not set errno, which is why strerror gets
  // the result itself.
  if (started != 0)
    fatal(std::string("cannot create the context thread with an 8 MiB stack: ") + std::strerror(started));
  if (const int joined = pthread_join(thread, nullptr); joined != 0) {
    fatal(std::string("joining the context thread failed: ") + std::strerror(joined));
  }
  if (!job.context || !job.error.empty())
    fatal("the generated application context failed during creation: " + job.error);
  return std::move(*job.context);
}

std::string current_dir_utf8() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (ec) return {};
  const std::string text = cwd.string();
  // Not valid UTF-8: sent as the empty text.
  return g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr) ? text : std::string();
}

}  // namespace

void run_studio(int argc, char** argv, const StudioOptions& options) {
  // Copied before GTK starts, because gtk_init_check may remove the options it knows from argc and
  // argv. The handoff, the flag search and the book files below all use this full copy.
  std::vector<std::string> args(argv, argv + argc);

  // 1. The application with the shell's defaults: a display is required.
  if (!gtk_init_check(&argc, &argv)) fatal("cannot open a display: GTK could not be initialised");

  // 2-4. The dispatcher, the extensions and the setup step, wired below.
  PendingOpenFiles pending;
  // Null until the shell is created; system_shell and on_invoke both read this variable at the
  // time of a call, so they see the later value.
  shell::Shell* shell_ptr = nullptr;
  ShellAdapter system_shell(shell_ptr);
  CommandRegistry registry;
  if (auto ok = register_command_modules(registry, system_shell, pending); !ok) {
    fatal("running the application failed: " + ok.error());
  }
  static AsyncRuntime runtime;
  Dispatcher dispatcher(registry, runtime);

  // 5. The compiled-in context.
  AppContext context = build_context_on_thread(options);

  // 6. Build the application; the single-instance check may end this start.
  auto instance = shell::SingleInstance::start(context.identifier, shell::Handoff{current_dir_utf8(), args});
  if (!instance) fatal("running the application failed: single instance: " + instance.error());
  // A start that has handed its arguments and working directory over ends here with status 0,
  // before it creates a shell or a window of its own.
  if ((*instance)->role() == shell::SingleInstance::Role::HandedOver) end_process(0);

  const fs::path app_data = platform::data_home() / context.identifier;
  shell::ShellConfig config;
  config.identifier = context.identifier;
  config.app_name = context.product_name;
  config.app_version = context.version;
  // The shell serves the studio's pages from the embedded table the build made.
  config.pages =
      [table = context.assets](std::string_view path) -> std::expected<std::optional<shell::PageFile>, std::string> {
    // Three outcomes are kept apart: an unknown path gives an empty optional, an entry that cannot
    // be read gives an error, and otherwise the bytes go out with the entry's content type and
    // policy. The table is not null here, since build_context_on_thread would have ended the
    // process.
    const qv::AssetEntry* entry = qv::find_asset(*table, path);
    if (entry == nullptr) return std::nullopt;
    auto bytes = qv::read_asset(*table, *entry);
    if (!bytes) return std::unexpected(bytes.error());
    return shell::PageFile{std::move(*bytes), entry->content_type, entry->csp};
  };
  config.data_dir = app_data / "webview";
  config.cache_dir = platform::cache_home() / context.identifier / "webview";
  config.icon_rgba = context.icon_rgba;
  config.icon_size = context.icon_size;
  config.automation = std::find(args.begin() + 1, args.end(), "--automation") != args.end();
  std::map<std::string, std::shared_ptr<ShellCommandContext>> contexts;
  config.on_invoke = [&](const shell::Sender& sender, std::string command, shell::InvokePayload payload,
                         std::shared_ptr<shell::InvokeReply> reply) {
    auto& ctx = contexts[sender.label];
    // One context is made per window label at its first call and reused afterwards. The dispatcher
    // gets a shared pointer, so a call can keep its context independently of the map.
    if (!ctx) ctx = std::make_shared<ShellCommandContext>(*shell_ptr, sender.label);
    Payload args;
    // Text is parsed into arguments, while a binary body is moved on as raw bytes without parsing.
    if (auto* text = std::get_if<std::string>(&payload)) {
      args = parse_arguments_text(*text);
    } else {
      args = Bytes{std::move(std::get<std::vector<std::uint8_t>>(payload))};
    }
    auto responder = std::make_shared<ReplyResponder>(reply);
    // A false result means that no command has this name, so the reply is rejected here. That is
    // why reply and command are copied into the responder and the call and not moved: both are
    // still needed afterwards.
    if (!dispatcher.invoke_dispatcher(Call{command, std::move(args), ctx, responder})) {
      reply->reject(command_not_found_text(command));
    }
  };
  auto created = shell::Shell::create(std::move(config));
  if (!created) fatal("running the application failed: " + created.error());
  std::unique_ptr<shell::Shell> shell = std::move(*created);
  // Must come before the window is created and the loop runs, because on_invoke dereferences this
  // pointer for the first call of each label.
  shell_ptr = shell.get();

  // Folders whose files pages show through the local-file scheme.
  shell->asset_scope().allow(app_data / "open-cache");
  // Unpacked HTML books: each folder under an origin of its own, never as
  // qv-asset://localhost, so that a book's scripts reach only their own files.
  shell->asset_scope().isolate(app_data / "html-resources");

  // 7. When the loop starts: window "main", then the setup step, both before any
  // page command is dispatched.
  if (auto ok = shell->create_window(context.main_window); !ok)
    fatal("setting up the application failed: " + ok.error());
  // Files named on this start's own command line are allowed in the asset scope first and then
  // queued in pending. Relative names are resolved against this process's working directory.
  auto own_files = book_file_arguments(args);
  for (const auto& path : own_files) shell->asset_scope().allow(fs::absolute(path));
  pending.append(own_files);
  (*instance)->listen([&](shell::Handoff handoff) {
    // The other start's relative paths belong to its own working directory, so that directory is
    // passed along with its arguments.
    forward_second_instance_files(system_shell, pending, handoff.args, handoff.working_dir);
  });

  // 8. Until the pages close window "main" (or an update hands over).
  const int status = shell->run();
  // The status is what the loop returned. Ending the process here leaves the locals that the
  // callbacks refer to undestroyed while worker threads may still be running.
  end_process(status);
}

}  // namespace studio
