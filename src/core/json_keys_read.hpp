#pragma once
// Which keys of one object a decoder reads: every key looked up in that
// object through `Object` (req, opt, get_or, find, has) on this thread while
// a watch is set, present or not, in the order looked up.
//
//   core::json::KeysRead watch(&sample);
//   auto back = core::json::read<T>(sample);
//   const std::vector<std::string>& keys = watch.keys();
//
// Only one watch is set on a thread at a time; a new one replaces it until
// it ends.

#include <string>
#include <vector>

#include "core/json.hpp"

namespace core::json {

class KeysRead {
 public:
  explicit KeysRead(const Json* object);
  ~KeysRead();
  KeysRead(const KeysRead&) = delete;
  KeysRead& operator=(const KeysRead&) = delete;

  const std::vector<std::string>& keys() const { return keys_; }

 private:
  friend class Object;
  const Json* object_;
  KeysRead* before_;
  std::vector<std::string> keys_;
};

}  // namespace core::json
