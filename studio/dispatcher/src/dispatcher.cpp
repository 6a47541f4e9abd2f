#include "studio/dispatcher/dispatcher.hpp"

#include <exception>

namespace studio {

Dispatcher::Dispatcher(const CommandRegistry& registry, AsyncRuntime& runtime)
    : registry_(registry), runtime_(runtime) {}

void run_body(const CommandSpec& spec, const Body& body, const Args& args, CommandContext& context,
              Responder& responder) {
  CommandResult result;
  try {
    result = body(args, context);
  } catch (const std::exception& e) {
    // A body that throws is a bug; the page still gets an answer.
    result = std::unexpected("command " + std::string(spec.name) + " failed: " + e.what());
  }
  if (!result) {
    responder.reject(std::move(result.error()));
  } else if (auto* bytes = std::get_if<Bytes>(&*result)) {
    responder.resolve_bytes(std::move(bytes->data));
  } else {
    // Serialised here so that large answers never cost the main thread.
    responder.resolve_json(std::get<Json>(*result).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

bool Dispatcher::invoke_dispatcher(Call call) const {
  const CommandSpec* spec = find_command_spec(call.command);
  const Body* body = spec ? registry_.find(spec->name) : nullptr;
  if (body == nullptr) return false;
  if (spec->runs == Runs::Main) {
    auto args = extract_args(*spec, std::move(call.payload));
    if (!args) {
      call.responder->reject(std::move(args.error()));
    } else {
      run_body(*spec, *body, *args, *call.context, *call.responder);
    }
    return true;
  }
  // Task: extraction and the body both run off the main thread; the body goes
  // to the blocking pool because task bodies wait on files, processes or the
  // network.
  runtime_.spawn([this, spec, body, call = std::move(call)]() mutable {
    auto args = extract_args(*spec, std::move(call.payload));
    if (!args) {
      call.responder->reject(std::move(args.error()));
      return;
    }
    runtime_.spawn_blocking(
        [spec, body, args = std::move(*args), context = std::move(call.context),
         responder = std::move(call.responder)] { run_body(*spec, *body, args, *context, *responder); });
  });
  return true;
}

}  // namespace studio
