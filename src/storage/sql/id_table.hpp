#pragma once
// Values by record id: the ids of a file's records are small and dense, so a
// table over them finds one by its index, without hashing; an id beyond the
// table (at most a few times as many slots as records) or below 0 goes to a
// map beside it.
//
//   IdTable<Current> current(max_id, count);
//   current[id].rev = 3;                    // made when absent
//   if (const Current* c = current.find(id)) ...

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace storage {

template <class T>
class IdTable {
 public:
  IdTable() = default;
  // A table for `count` records whose largest id is `last`.
  IdTable(int64_t last, std::size_t count)
      : at_(static_cast<std::size_t>(std::clamp<int64_t>(last, 0, 4 * static_cast<int64_t>(count) + 64)) + 1) {}

  T& operator[](int64_t id) {
    if (in_table(id)) return at_[static_cast<std::size_t>(id)];
    return rest_[id];
  }
  // The value of `id`: a slot of the table (a value made by default until
  // set), or the map's, or none.
  T* find(int64_t id) {
    if (in_table(id)) return &at_[static_cast<std::size_t>(id)];
    auto it = rest_.find(id);
    return it == rest_.end() ? nullptr : &it->second;
  }
  const T* find(int64_t id) const { return const_cast<IdTable*>(this)->find(id); }

 private:
  bool in_table(int64_t id) const { return id >= 0 && static_cast<std::size_t>(id) < at_.size(); }

  std::vector<T> at_;
  std::unordered_map<int64_t, T> rest_;
};

}  // namespace storage
