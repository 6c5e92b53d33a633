#pragma once
// A fatal error of the server program: what failed and, when known, the
// underlying reason.
//
//   Error: binding 127.0.0.1:7420
//
//   Caused by:
//       Address already in use

#include <optional>
#include <string>

namespace server {

struct Fatal {
  std::string message;
  std::optional<std::string> cause;

  // "Error: {message}", then for a cause a blank line, "Caused by:" and the
  // cause indented by four blanks; ends with a line end.
  std::string report() const {
    std::string out = "Error: " + message + "\n";
    if (cause) out += "\nCaused by:\n    " + *cause + "\n";
    return out;
  }

  friend bool operator==(const Fatal&, const Fatal&) = default;
};

}  // namespace server
