#pragma once
// The packer's failure value: an outer message with its chain of causes, and
// the report printed on standard error.
#include <string>
#include <utility>
#include <vector>

namespace zeft::packer {

struct PackerError {
  std::string message;
  std::vector<std::string> causes;  // outermost first

  // This error becomes the first cause of a new outer message.
  PackerError wrap(std::string outer) const {
    PackerError e{std::move(outer), {message}};
    e.causes.insert(e.causes.end(), causes.begin(), causes.end());
    return e;
  }
};

// "Error: <message>" and, with causes, a blank line, "Caused by:" and the
// causes: indented by four spaces when there is one, numbered otherwise.
std::string format_error_report(const PackerError& error);

}  // namespace zeft::packer
