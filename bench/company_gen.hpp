#pragma once
// A generated trading company for the benchmark: masters made through the
// books operations, and a stream of valid vouchers (sales and purchases with
// GST, receipts and payments settling the parties' bills).
//
// Two shapes: the small one (about 260 ledgers, one stock item in one godown,
// one item line an invoice) and the distributor (10,000 ledgers: 6,464
// customers, 60 % of them bill-wise, a third registered for GST and some in
// other states, 3,227 suppliers, 300 expense ledgers, banks, sales, purchase
// and GST ledgers; 2,000 stock items at 5/12/18/28 % GST in two godowns,
// invoices of 1 to 4 item lines, and journals and contras beside the
// receipts and payments).
//
//   auto gen = bench::Generator::create(store);       // makes the masters
//   auto big = bench::Generator::create(store, bench::Shape::Distributor);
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

enum class Shape { Small, Distributor };

// A party of the distributor: bill-wise or not, and where it is.
struct Party {
  core::LedgerId id;
  bool bill_wise = true;
  uint8_t state = 27;  // the state code of its place of supply
};

// A stock item of the distributor with its GST rate and prices.
struct Item {
  core::StockItemId id;
  int64_t gst_percent = 18;
  int64_t sale_rupees = 500;      // per unit
  int64_t purchase_rupees = 300;  // per unit
};

struct CompanyIds {
  core::LedgerId bank, sales, purchases, cgst, sgst, igst;
  std::vector<core::LedgerId> debtors, creditors;
  core::UnitId nos;
  core::GodownId main;
  core::StockItemId widget;
  core::VoucherTypeId payment, receipt, sales_type, purchase_type;
  // The distributor's masters beyond those above (empty for the small shape).
  std::vector<Party> customers, suppliers;
  std::vector<core::LedgerId> expenses, banks;
  std::vector<Item> items;
  core::GodownId second;
  core::VoucherTypeId journal, contra;
};

class Generator {
 public:
  // Makes the masters of the company in `store` (an empty company file).
  static std::expected<Generator, std::string> create(storage::Store& store, Shape shape = Shape::Small);

  // The next voucher, dated `date`.
  core::voucher::VoucherDraft next(core::Date date);

  // `count` vouchers with dates rising evenly from `from` to `to`.
  std::vector<core::voucher::VoucherDraft> next_batch(std::size_t count, core::Date from, core::Date to,
                                                      std::size_t offset = 0, std::size_t total = 0);

  const CompanyIds& ids() const { return ids_; }

 private:
  struct Bill {
    std::string name;
    int64_t rupees;  // the distributor's bills in paise
  };

  explicit Generator(CompanyIds ids);

  // The distributor's masters beyond the small shape's, into `ids`.
  static std::expected<void, std::string> create_distributor(storage::Store& store, CompanyIds& ids);
  core::voucher::VoucherDraft next_distributor(core::Date date);
  core::voucher::VoucherDraft invoice(core::Date date, bool sale);
  core::voucher::VoucherDraft settlement(core::Date date, bool receipt);
  core::voucher::VoucherDraft expense(core::Date date, bool journal);
  core::voucher::VoucherDraft contra(core::Date date);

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
