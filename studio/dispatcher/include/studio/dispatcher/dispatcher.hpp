#pragma once
// invoke_dispatcher: the single routing point for the pages' named commands.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "studio/dispatcher/args.hpp"
#include "studio/dispatcher/async_runtime.hpp"
#include "studio/dispatcher/registry.hpp"

namespace studio {

// The answer channel of one call. Exactly one member is called, once, from any
// thread; the shell carries the answer back to the page on its main thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve_json(std::string json_text) = 0;
  virtual void resolve_bytes(std::vector<std::uint8_t> bytes) = 0;
  virtual void reject(std::string text) = 0;
};

struct Call {
  std::string command;
  Payload payload;
  std::shared_ptr<CommandContext> context;
  std::shared_ptr<Responder> responder;
};

class Dispatcher {
 public:
  Dispatcher(const CommandRegistry& registry, AsyncRuntime& runtime);

  // False only for a name that is not offered (the shell then rejects with
  // command_not_found_text). "Main" commands have answered when it returns;
  // "task" commands answer later from the runtime.
  bool invoke_dispatcher(Call call) const;

 private:
  const CommandRegistry& registry_;
  AsyncRuntime& runtime_;
};

// Runs one body on extracted arguments and hands its outcome to the responder.
void run_body(const CommandSpec& spec, const Body& body, const Args& args, CommandContext& context,
              Responder& responder);

}  // namespace studio
