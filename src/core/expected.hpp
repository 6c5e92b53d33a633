#pragma once
// The error idiom of the whole program: a function that can fail returns
// std::expected<T, E>, and a caller that cannot handle the error passes it on
// at once with one of these two macros.
//
//   BooksResult<Ledger> ledger_of(Conn& c, LedgerId id) {
//     QV_TRY(row, query_one<Ledger>(c, "SELECT ...", read_ledger, id));   // `row` holds the value
//     QV_CHECK(check_open(c));                                            // no value to keep
//     return *row;
//   }
//
// The enclosing function's error type must be constructible from the
// expression's error type; the value of QV_TRY is moved out of the result.

#include <expected>
#include <utility>

#define QV_EXPECTED_CAT2(a, b) a##b
#define QV_EXPECTED_CAT(a, b) QV_EXPECTED_CAT2(a, b)

// Declares `var` with the value of `expr`, or returns its error.
#define QV_TRY(var, expr)                                                          \
  auto QV_EXPECTED_CAT(qv_try_, __LINE__) = (expr);                                \
  if (!QV_EXPECTED_CAT(qv_try_, __LINE__))                                         \
    return std::unexpected(std::move(QV_EXPECTED_CAT(qv_try_, __LINE__).error())); \
  auto var = std::move(*QV_EXPECTED_CAT(qv_try_, __LINE__))

// Returns the error of `expr`, a result whose value is not needed.
#define QV_CHECK(expr)                                                                \
  do {                                                                                \
    auto qv_check_result = (expr);                                                    \
    if (!qv_check_result) return std::unexpected(std::move(qv_check_result.error())); \
  } while (false)
