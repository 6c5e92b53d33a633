#pragma once
// A generated trading company for the benchmark: masters made through the
// books operations, and a stream of valid vouchers (sales and purchases of one
// stock item with GST, receipts and payments settling the parties' bills).
//
//   auto gen = bench::Generator::create(store);       // makes the masters
//   auto drafts = gen->next_batch(1000, from, to);     // dates spread over [from, to]
//   store->post_vouchers(drafts, "bench");

#include <algorithm>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/date.hpp"
#include "core/ids.hpp"
#include "core/voucher.hpp"
#include "storage/store.hpp"

namespace bench {

struct CompanyIds {
  core::LedgerId bank, sales, purchases, cgst, sgst, igst;
  std::vector<core::LedgerId> debtors, creditors;
  core::UnitId nos;
  core::GodownId main;
  core::StockItemId widget;
  core::VoucherTypeId payment, receipt, sales_type, purchase_type;
};

class Generator {
 public:
  // Makes the masters of the company in `store` (an empty company file).
  static std::expected<Generator, std::string> create(storage::Store& store);

  // The next voucher, dated `date`.
  core::voucher::VoucherDraft next(core::Date date);

  // `count` vouchers with dates rising evenly from `from` to `to`.
  std::vector<core::voucher::VoucherDraft> next_batch(std::size_t count, core::Date from, core::Date to,
                                                      std::size_t offset = 0, std::size_t total = 0);

  const CompanyIds& ids() const { return ids_; }

 private:
  struct Bill {
    std::string name;
    int64_t rupees;
  };

  explicit Generator(CompanyIds ids);

  core::voucher::VoucherDraft sale(core::Date date);
  core::voucher::VoucherDraft purchase(core::Date date);
  core::voucher::VoucherDraft receipt(core::Date date);
  core::voucher::VoucherDraft payment(core::Date date);

  CompanyIds ids_;
  std::mt19937_64 rng_{20240401};
  uint64_t serial_ = 0;
  std::vector<std::deque<Bill>> sales_bills_;     // open bills per debtor, oldest first
  std::vector<std::deque<Bill>> purchase_bills_;  // open bills per creditor, oldest first
};

// The number of vouchers a run makes: QV_BENCH_VOUCHERS, by default 100,000;
// anything but a positive whole number ends the program with status 2.
std::size_t voucher_count();

// A run at two sizes: a tenth of voucher_count() (at least one voucher), then
// all of them. `grow(count, size)` posts the `count` vouchers that bring the
// books to `size`, then `at(size)` times the books at that size. False when
// a `grow` failed, which ends the run.
template <class Grow, class At>
bool at_two_sizes(Grow&& grow, At&& at) {
  const std::size_t total = voucher_count();
  std::size_t in_books = 0;
  for (const std::size_t size : {std::max<std::size_t>(total / 10, 1), total}) {
    if (size <= in_books) continue;
    if (!grow(size - in_books, size)) return false;
    in_books = size;
    at(size);
  }
  return true;
}

}  // namespace bench
