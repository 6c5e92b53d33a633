#pragma once
// Books for tests that offer nothing: every operation answers `refusal` of its
// name, `not_offered` unless a stand-in says otherwise. A stand-in overrides
// the few operations it answers and, where it matters, `refusal`.
//
//   class OneLedger final : public engine::testing::RefusingBooks {
//     BooksResult<std::vector<Ledger>> ledgers() override { return std::vector{cash}; }
//   };

#include <string_view>

#include "engine/books.hpp"

namespace engine::testing {

class RefusingBooks : public Books {
 public:
#define QV_BOOKS_REFUSE_(Record, name, Result, ...) \
  BooksResult<Result> name(QV_BOOKS_TYPES(__VA_ARGS__)) override { return std::unexpected(refusal(#name)); }
  // QV_BOOKS_OPERATIONS expanded: RefusingBooks::company to RefusingBooks::notes_to_invoice, each refused.
  QV_BOOKS_OPERATIONS(QV_BOOKS_REFUSE_)
#undef QV_BOOKS_REFUSE_

 protected:
  // The error of the operation `name` when it is refused.
  virtual BooksError refusal(std::string_view name) { return not_offered(name); }
};

}  // namespace engine::testing
