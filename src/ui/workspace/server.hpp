#pragma once
// The books server a desktop run works with: its address and access token, taken
// unchanged from the environment or "server.json" at start-up. The workspace
// keeps it for the run and hands it to the remote client when a server company
// is opened.

#include <string>

namespace ui {

struct Server {
  std::string url;
  std::string token;
  friend bool operator==(const Server&, const Server&) = default;
};

}  // namespace ui
