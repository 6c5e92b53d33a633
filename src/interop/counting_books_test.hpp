#pragma once
// A stand-in that counts and orders the calls an import makes of its books.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/forwarding_books_test.hpp"

namespace interop::testing {

// Books that count every operation by name, note the order of the calls and
// pass each on.
class CountingBooks final : public engine::testing::ForwardingBooks {
 public:
  using ForwardingBooks::ForwardingBooks;
  std::map<std::string, int> calls;
  std::vector<std::string> order;  // the names, in the order of the calls

 protected:
  void calling(std::string_view name) override {
    ++calls[std::string(name)];
    order.emplace_back(name);
  }
};

}  // namespace interop::testing
