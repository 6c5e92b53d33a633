// The import through the remote books client against the real books server
// program: the calls it makes do not grow with the file, and the request that
// posts the vouchers is measured exactly and refused above the limit before
// anything is posted.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "interop/generated_file_test.hpp"
#include "interop/import.hpp"
#include "interop/interop_fixture_test.hpp"
#include "interop/post_body.hpp"
#include "remote/call.hpp"
#include "remote/client.hpp"
#include "remote/fake_http_test.hpp"
#include "remote/server_program_test.hpp"

namespace interop::import {
namespace {

namespace fs = std::filesystem;
using engine::BooksResult;

// Books that count every operation by name and pass it on.
class CountingBooks final : public engine::Books {
 public:
  explicit CountingBooks(engine::Books& inner) : inner_(inner) {}
  std::map<std::string, int> calls;

#define QV_PASS(Ret, name, params, args) \
  Ret name params override {             \
    ++calls[#name];                      \
    return inner_.name args;             \
  }
  QV_PASS(BooksResult<Company>, company, (), ())
  QV_PASS(BooksResult<void>, alter_company, (const Company& c, std::string_view by), (c, by))
  QV_PASS(BooksResult<std::vector<Group>>, groups, (), ())
  QV_PASS(BooksResult<core::GroupId>, create_group, (const GroupInput& i, std::string_view by), (i, by))
  QV_PASS(BooksResult<void>, alter_group, (core::GroupId id, const GroupInput& i, std::string_view by), (id, i, by))
  QV_PASS(BooksResult<void>, delete_group, (core::GroupId id, std::string_view by), (id, by))
  QV_PASS(BooksResult<std::vector<Ledger>>, ledgers, (), ())
  QV_PASS(BooksResult<core::LedgerId>, create_ledger, (const LedgerInput& i, std::string_view by), (i, by))
  QV_PASS(BooksResult<void>, alter_ledger, (core::LedgerId id, const LedgerInput& i, std::string_view by), (id, i, by))
  QV_PASS(BooksResult<void>, delete_ledger, (core::LedgerId id, std::string_view by), (id, by))
  QV_PASS(BooksResult<std::vector<VoucherType>>, voucher_types, (), ())
  QV_PASS(BooksResult<core::VoucherTypeId>, create_voucher_type, (const engine::VoucherTypeInput& i, std::string_view by),
          (i, by))
  QV_PASS(BooksResult<std::vector<Unit>>, units, (), ())
  QV_PASS(BooksResult<core::UnitId>, create_unit, (const UnitInput& i, std::string_view by), (i, by))
  QV_PASS(BooksResult<std::vector<Node<core::StockGroupId>>>, stock_groups, (), ())
  QV_PASS(BooksResult<core::StockGroupId>, create_stock_group,
          (const TreeInput<core::StockGroupId>& i, std::string_view by), (i, by))
  QV_PASS(BooksResult<std::vector<Node<core::StockCategoryId>>>, stock_categories, (), ())
  QV_PASS(BooksResult<core::StockCategoryId>, create_stock_category,
          (const TreeInput<core::StockCategoryId>& i, std::string_view by), (i, by))
  QV_PASS(BooksResult<std::vector<Node<core::GodownId>>>, godowns, (), ())
  QV_PASS(BooksResult<core::GodownId>, create_godown, (const TreeInput<core::GodownId>& i, std::string_view by),
          (i, by))
  QV_PASS(BooksResult<std::vector<StockItem>>, stock_items, (), ())
  QV_PASS(BooksResult<core::StockItemId>, create_stock_item, (const StockItemInput& i, std::string_view by), (i, by))
  QV_PASS(BooksResult<void>, alter_stock_item, (core::StockItemId id, const StockItemInput& i, std::string_view by),
          (id, i, by))
  QV_PASS(BooksResult<int64_t>, stock_on_hand, (core::StockItemId i, core::GodownId g, core::Date d), (i, g, d))
  QV_PASS(BooksResult<std::vector<CostCategory>>, cost_categories, (), ())
  QV_PASS(BooksResult<core::CostCategoryId>, create_cost_category, (std::string_view n, std::string_view by), (n, by))
  QV_PASS(BooksResult<std::vector<CostCentre>>, cost_centres, (), ())
  QV_PASS(BooksResult<core::CostCentreId>, create_cost_centre, (const CostCentreInput& i, std::string_view by), (i, by))
  QV_PASS(BooksResult<void>, alter_cost_centre, (core::CostCentreId id, const CostCentreInput& i, std::string_view by),
          (id, i, by))
  QV_PASS(BooksResult<std::optional<std::string>>, next_voucher_number, (core::VoucherTypeId t, core::Date d), (t, d))
  QV_PASS(BooksResult<std::vector<engine::OpenBill>>, outstanding_bills,
          (core::LedgerId l, std::optional<core::VoucherId> e), (l, e))
  QV_PASS(BooksResult<std::vector<Voucher>>, vouchers_between, (core::Date f, core::Date t), (f, t))
  QV_PASS(BooksResult<Voucher>, post_voucher, (const VoucherDraft& d, std::string_view by), (d, by))
  QV_PASS(BooksResult<Voucher>, amend_voucher, (core::VoucherId id, const VoucherDraft& d, std::string_view by),
          (id, d, by))
  QV_PASS(BooksResult<Voucher>, cancel_voucher, (core::VoucherId id, std::string_view by), (id, by))
  QV_PASS(BooksResult<Voucher>, voucher, (core::VoucherId id), (id))
  QV_PASS(BooksResult<std::vector<engine::audit::Revision>>, voucher_history, (core::VoucherId id), (id))
  QV_PASS(BooksResult<core::Decimal>, ledger_balance, (core::LedgerId id, core::Date d), (id, d))
  QV_PASS(BooksResult<std::vector<engine::balances::Mismatch>>, verify, (), ())
  QV_PASS(BooksResult<engine::reports::ReportModel>, report, (const engine::reports::ReportRequest& r), (r))
  QV_PASS(BooksResult<uint64_t>, rebuild_balances, (std::string_view by), (by))
  QV_PASS(BooksResult<uint64_t>, post_vouchers, (const std::vector<VoucherDraft>& d, std::string_view by), (d, by))
  QV_PASS(BooksResult<void>, lock, (const engine::Lock& w, std::string_view by), (w, by))
  QV_PASS(BooksResult<void>, unlock, (const engine::Lock& w, std::string_view by), (w, by))
  QV_PASS(BooksResult<Json>, gstr1_json, (const engine::reports::Period& p), (p))
  QV_PASS(BooksResult<Json>, gstr3b_json, (const engine::reports::Period& p), (p))
  QV_PASS(BooksResult<engine::DocumentOutcome>, einvoice, (core::VoucherId id), (id))
  QV_PASS(BooksResult<engine::DocumentOutcome>, ewaybill, (core::VoucherId id, const Transport& t), (id, t))
#undef QV_PASS

 private:
  engine::Books& inner_;
};

const std::string kServerToken = "interop-t0ken";

std::string in_envelope(std::string_view body) { return "<ENVELOPE><BODY>" + std::string(body) + "</BODY></ENVELOPE>"; }

// 1,000 ledgers under the new company's groups and a few vouchers among them.
std::string thousand_ledgers() {
  static const char* kGroups[] = {"Sundry Debtors", "Sundry Creditors", "Indirect Expenses", "Bank Accounts"};
  std::string x;
  for (int i = 0; i < 1000; ++i)
    x += "<LEDGER NAME=\"L" + std::to_string(i) + "\"><PARENT>" + kGroups[i % 4] + "</PARENT></LEDGER>";
  for (int i = 0; i < 30; ++i)
    x += "<VOUCHER VCHTYPE=\"Payment\"><DATE>202604" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1) +
         "</DATE><ALLLEDGERENTRIES.LIST><LEDGERNAME>L" + std::to_string(4 * i + 2) +
         "</LEDGERNAME><AMOUNT>-10.00</AMOUNT></ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST><LEDGERNAME>L" +
         std::to_string(4 * i + 3) + "</LEDGERNAME><AMOUNT>10.00</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER>";
  return in_envelope(x);
}

class ImportRemote : public testing::InteropFixture {};

TEST_F(ImportRemote, ThousandLedgersThroughTheServerTakeOneListCallPerKind) {
  remote::testing::clear_proxy_environment();
  fs::create_directories(dir.path() / "companies");
  {
    auto co = storage::testing::sample_company();
    ASSERT_TRUE(storage::Store::create_with(dir.path() / "companies" / "acme.ledger", co, "admin", std::nullopt));
  }
  remote::testing::ServerProgram server(QV_SERVER_PROGRAM, dir.path(), kServerToken);
  auto remote = remote::client::RemoteBooks::connect(server.address(), kServerToken, "acme");
  CountingBooks books(*remote);

  auto r = import(books, thousand_ledgers(), "asha");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->summary(), "Imported 30 voucher(s); created 1000 ledgers; 0 master(s) already existed");
  EXPECT_EQ(books.calls["create_ledger"], 1000);
  int others = 0;
  for (const auto& [name, n] : books.calls) {
    if (name == "create_ledger") continue;
    others += n;
    EXPECT_EQ(n, 1) << name;  // every list is read once, and vouchers are posted in one call
  }
  EXPECT_LE(others, 20);
  EXPECT_EQ(books.calls["post_vouchers"], 1);
  EXPECT_EQ(remote->ledgers()->size(), 1001u);  // with Cash
}

TEST_F(ImportRemote, PostBodySizeIsTheClientsRequestToTheByte) {
  auto s = company("from.ledger");
  populate(*s);
  std::vector<core::voucher::VoucherDraft> drafts;
  const auto vouchers = s->vouchers_between(testing::day(2026, 4, 1), testing::day(2027, 3, 31));
  ASSERT_TRUE(vouchers.has_value());
  for (const auto& v : *vouchers) drafts.push_back(v.draft);
  ASSERT_GE(drafts.size(), 7u);
  for (std::string by : {"asha", "a \"quoted\" \\ name", "\xe0\xa4\x85\xe0\xa4\xb6\xe0\xa4\xbe", ""}) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, drafts.size()}) {
      std::vector<core::voucher::VoucherDraft> some(drafts.begin(), drafts.begin() + static_cast<long>(n));
      EXPECT_EQ(post_vouchers_body_size(some, by), remote::write_call(remote::calls::PostVouchers{some, by}).size())
          << n << " vouchers by " << by;
    }
  }
}

TEST_F(ImportRemote, PostingAboveTheLimitIsRefusedBeforeAnythingIsPosted) {
  const std::string xml = interop::testing::generated_file({.groups = 10, .ledgers = 20, .vouchers = 40});
  auto vouchers = [](storage::Store& s) {
    return s.vouchers_between(testing::day(2026, 4, 1), testing::day(2027, 3, 31))->size();
  };
  auto small = full_company("small.ledger");
  auto refused = import(*small, xml, "asha", ImportOptions{1000});
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().problems());
  ASSERT_EQ(refused.error().problems()->size(), 1u);
  const std::string& problem = refused.error().problems()->front();
  const std::string head = "vouchers: posting the 40 vouchers takes a request of ";
  ASSERT_TRUE(problem.starts_with(head)) << problem;
  EXPECT_TRUE(problem.ends_with(" bytes, more than the books server's limit of 1000 bytes; import them in smaller files"))
      << problem;
  EXPECT_EQ(vouchers(*small), 0u);
  const uint64_t size = std::stoull(problem.substr(head.size()));

  auto below = full_company("below.ledger");
  auto one_less = import(*below, xml, "asha", ImportOptions{size - 1});
  ASSERT_FALSE(one_less);
  EXPECT_NE(one_less.error().text().find(std::to_string(size) + " bytes, more than"), std::string::npos);
  EXPECT_EQ(vouchers(*below), 0u);

  auto exact = full_company("exact.ledger");
  auto fits = import(*exact, xml, "asha", ImportOptions{size});
  ASSERT_TRUE(fits) << fits.error().text();
  EXPECT_EQ(fits->vouchers, 40u);
  EXPECT_EQ(vouchers(*exact), 40u);
}

}  // namespace
}  // namespace interop::import
