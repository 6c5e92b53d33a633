#include "server/auth.hpp"

#include <string>

namespace server {

bool authorized(std::string_view header, std::string_view token) {
  for (char c : header) {
    const auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 32 && u <= 126))) {
      header = {};
      break;
    }
  }
  const std::string expected = "Bearer " + std::string(token);
  if (header.size() != expected.size()) return false;
  // volatile keeps the compiler from turning the loop into an early exit.
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) diff = diff | static_cast<unsigned char>(header[i] ^ expected[i]);
  return diff == 0;
}

}  // namespace server
