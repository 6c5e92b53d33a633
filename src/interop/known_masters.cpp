/*
 * Loads name indexes from the books on demand and defines how names are compared in them. Each
 * accessor hands read_once its slot, a way to fetch the list and a way to take a value and name
 * from one record; later calls return the filled slot without touching the books. same_key,
 * KeyHash and KeyEq must fold names alike, or a stored name would no longer be found.
 */
#include "interop/known_masters.hpp"

#include <cstdint>

#include "core/expected.hpp"
#include "core/text.hpp"

namespace interop::import {

// For example, " HDFC Bank " gives "hdfc bank".
std::string same_key(std::string_view name) { return core::text::ascii_lower(core::text::trim(name)); }

namespace detail {

namespace {

// Leaves bytes outside A to Z alone whatever the locale, so UTF-8 sequences pass through
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t KeyHash::operator()(std::string_view s) const {
  // FNV-1a over the bytes with ASCII letters in small case.
  uint64_t h = 0xcbf29ce484222325ull;
  for (char c : s) {
    // The cast keeps a byte above 127 from being sign-extended into the upper bits where char is
    // signed.
    h ^= static_cast<unsigned char>(lower(c));
    h *= 0x100000001b3ull;
  }
  return static_cast<std::size_t>(h);
}

bool KeyEq::operator()(const std::string& key, Trimmed name) const {
  // Only the name may still hold capitals, as stored keys are already in small case; comparing
  // this way spares a string for each lookup.
  return core::text::eq_ignore_ascii_case(key, name.text);
}

// The result views the caller's characters, so it must not outlive them.
Trimmed trimmed(std::string_view name) { return Trimmed{core::text::trim(name)}; }

}  // namespace detail

namespace {

// Reads the list once into `slot`: `list()` gives the records, `entry(rec)`
// the value and name of one.
template <class V, class List, class Entry>
engine::BooksResult<Names<V>*> read_once(std::optional<Names<V>>& slot, List list, Entry entry) {
  // An empty list also fills the slot, so it is not fetched again. On an error the slot stays
  // unset, and the next call tries once more.
  if (!slot) {
    QV_TRY(records, list());
    Names<V> names;
    for (const auto& r : records) {
      auto [value, name] = entry(r);
      names.add(value, name);
    }
    // Stored only when complete, so a half-built index is never visible.
    slot = std::move(names);
  }
  // The pointer leads into the slot itself, so names added through it are seen by later callers.
  return &*slot;
}

template <class Rec>
auto by_name(const Rec& r) {
  // The view borrows from the record, which lasts until add has made its own key.
  return std::pair{r.id, std::string_view(r.name)};
}

}  // namespace

engine::BooksResult<Names<core::UnitId>*> KnownMasters::units() {
  return read_once(
      units_, [&] { return books_.units(); },
      [](const auto& u) {
        // Units are found by symbol, not by formal name.
        return std::pair{u.id, std::string_view(u.input.symbol)};
      });
}
engine::BooksResult<Names<core::GroupId>*> KnownMasters::groups() {
  return read_once(
      groups_, [&] { return books_.groups(); }, [](const auto& g) { return by_name(g); });
}
engine::BooksResult<Names<core::LedgerId>*> KnownMasters::ledgers() {
  return read_once(
      ledgers_, [&] { return books_.ledgers(); },
      [](const auto& l) {
        return std::pair{l.id, std::string_view(l.input.name)};
      });
}
engine::BooksResult<Names<TypeOf>*> KnownMasters::voucher_types() {
  return read_once(
      types_, [&] { return books_.voucher_types(); },
      [](const auto& t) {
        return std::pair{TypeOf{t.id, t.base}, std::string_view(t.name)};
      });
}
engine::BooksResult<Names<core::StockGroupId>*> KnownMasters::stock_groups() {
  return read_once(
      stock_groups_, [&] { return books_.stock_groups(); }, [](const auto& n) { return by_name(n); });
}
engine::BooksResult<Names<core::StockCategoryId>*> KnownMasters::stock_categories() {
  return read_once(
      categories_, [&] { return books_.stock_categories(); }, [](const auto& n) { return by_name(n); });
}
engine::BooksResult<Names<core::GodownId>*> KnownMasters::godowns() {
  return read_once(
      godowns_, [&] { return books_.godowns(); }, [](const auto& n) { return by_name(n); });
}
engine::BooksResult<Names<ItemOf>*> KnownMasters::stock_items() {
  return read_once(
      items_, [&] { return books_.stock_items(); },
      [](const auto& i) {
        // The batches flag travels with the id, so a lookup answers both without reading the item
        // again.
        return std::pair{ItemOf{i.id, i.input.batches}, std::string_view(i.input.name)};
      });
}
engine::BooksResult<Names<core::CostCategoryId>*> KnownMasters::cost_categories() {
  return read_once(
      cost_categories_, [&] { return books_.cost_categories(); }, [](const auto& c) { return by_name(c); });
}
engine::BooksResult<Names<core::CostCentreId>*> KnownMasters::cost_centres() {
  return read_once(
      centres_, [&] { return books_.cost_centres(); }, [](const auto& c) { return by_name(c); });
}

}  // namespace interop::import
