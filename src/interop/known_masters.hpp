#pragma once
// The masters that one import run knows: each kind's list is read from the
// books once, the first time a step needs it, and then kept up to date with
// every master the run creates, so that a step finds a name in constant time
// instead of reading and scanning the list again for every element.
//
// A name is found by the import's name comparison (`same`): the key of a name
// is the name trimmed with its ASCII letters in small case, and two names are
// `same` exactly when their keys are equal. Of two masters with one key the
// first in list order holds, as a scan of the list would find it; a master the
// run creates comes after every listed one.
//
//   QV_TRY(ledgers, run.known.ledgers());             // read once per run
//   if (auto id = ledgers->find(name)) ...            // the first `same` name
//   ledgers->add(*made, name);                        // after a creation

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/expected.hpp"
#include "core/ids.hpp"
#include "core/voucher_kind.hpp"
#include "engine/books.hpp"

namespace interop::import {

// The key of `same`: trimmed, ASCII letters in small case.
std::string same_key(std::string_view name);

namespace detail {

// A name already trimmed, looked up among keys without building its key.
struct Trimmed {
  std::string_view text;
};

// Hashes a key and a trimmed name alike: byte by byte, ASCII letters in
// small case, so that a key and every name it is the key of hash equal.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const;
  std::size_t operator()(const std::string& key) const { return (*this)(std::string_view(key)); }
  std::size_t operator()(Trimmed name) const { return (*this)(name.text); }
};

// A key equals a trimmed name when they differ at most in the case of ASCII letters.
struct KeyEq {
  using is_transparent = void;
  bool operator()(const std::string& a, const std::string& b) const { return a == b; }
  bool operator()(const std::string& key, Trimmed name) const;
  bool operator()(Trimmed name, const std::string& key) const { return (*this)(key, name); }
};

// `name` trimmed as `same` trims it.
Trimmed trimmed(std::string_view name);

}  // namespace detail

// Masters of one kind by the key of their name; V is what a lookup gives.
template <class V>
class Names {
 public:
  // The master `value` named `name`, after all known ones; a name whose key
  // is known already is not found through it.
  void add(const V& value, std::string_view name) {
    if (!first_) first_ = value;
    index_.try_emplace(same_key(name), value);
  }
  // The first master whose name is `same` as `name`.
  const V* find(std::string_view name) const {
    auto it = index_.find(detail::trimmed(name));
    return it == index_.end() ? nullptr : &it->second;
  }
  // The first master in list order, if any.
  const std::optional<V>& first() const { return first_; }

 private:
  std::unordered_map<std::string, V, detail::KeyHash, detail::KeyEq> index_;
  std::optional<V> first_;
};

// What the voucher step needs of a voucher type and of a stock item.
struct TypeOf {
  core::VoucherTypeId id;
  core::voucher::BaseKind base;
};
struct ItemOf {
  core::StockItemId id;
  bool batches = false;
};

// Every kind's names, each read on first use.
class KnownMasters {
 public:
  explicit KnownMasters(engine::Books& books) : books_(books) {}

  engine::BooksResult<Names<core::UnitId>*> units();
  engine::BooksResult<Names<core::GroupId>*> groups();
  engine::BooksResult<Names<core::LedgerId>*> ledgers();
  engine::BooksResult<Names<TypeOf>*> voucher_types();
  engine::BooksResult<Names<core::StockGroupId>*> stock_groups();
  engine::BooksResult<Names<core::StockCategoryId>*> stock_categories();
  engine::BooksResult<Names<core::GodownId>*> godowns();
  engine::BooksResult<Names<ItemOf>*> stock_items();
  engine::BooksResult<Names<core::CostCategoryId>*> cost_categories();
  engine::BooksResult<Names<core::CostCentreId>*> cost_centres();

 private:
  engine::Books& books_;
  std::optional<Names<core::UnitId>> units_;
  std::optional<Names<core::GroupId>> groups_;
  std::optional<Names<core::LedgerId>> ledgers_;
  std::optional<Names<TypeOf>> types_;
  std::optional<Names<core::StockGroupId>> stock_groups_;
  std::optional<Names<core::StockCategoryId>> categories_;
  std::optional<Names<core::GodownId>> godowns_;
  std::optional<Names<ItemOf>> items_;
  std::optional<Names<core::CostCategoryId>> cost_categories_;
  std::optional<Names<core::CostCentreId>> centres_;
};

}  // namespace interop::import
