#include "engine/listed_voucher.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "core/inventory.hpp"

namespace engine {
namespace {

// The register's form of a voucher holds what its row shows and nothing of
// the rest: the first entry line's ledger and the debit lines' sum, or, for a
// voucher without entry lines, its own party and its item lines' sum (rounded
// to paise line by line).
TEST(ListedForm, KeepsWhatTheRegisterShows) {
  auto dec = [](std::string_view text) { return *core::Decimal::parse(text); };
  core::voucher::Voucher journal;
  journal.id = core::VoucherId{7};
  journal.rev = 3;
  journal.number = "J/7";
  journal.draft.voucher_type = core::VoucherTypeId{4};
  journal.draft.date = *core::Date::from_ymd(2025, 6, 2);
  journal.draft.status = core::voucher::Status::Optional;
  journal.draft.narration = "moved between the banks of the head office";
  journal.draft.party = core::LedgerId{99};  // not shown: the first line names the row
  journal.draft.entries = {
      {core::LedgerId{12}, dec("-150.25")}, {core::LedgerId{13}, dec("100")}, {core::LedgerId{14}, dec("50.25")}};
  ListedVoucher want{core::VoucherId{7},
                     3,
                     "J/7",
                     core::VoucherTypeId{4},
                     *core::Date::from_ymd(2025, 6, 2),
                     core::voucher::Status::Optional,
                     "moved between the banks of the head office",
                     core::LedgerId{12},
                     std::nullopt,
                     15025};
  EXPECT_EQ(listed(journal), want);

  core::voucher::Voucher order = journal;
  order.draft.entries.clear();
  core::inventory::InventoryLine line;
  line.amount = dec("10.006");
  order.draft.inventory = {line, line};
  order.draft.inventory[1].amount = dec("20");
  want.first_ledger = std::nullopt;
  want.party = core::LedgerId{99};
  want.debit = 1001 + 2000;  // 10.006 counts as 10.01
  EXPECT_EQ(listed(order), want);
  order.draft.party = std::nullopt;
  want.party = std::nullopt;
  EXPECT_EQ(listed(order), want);
}

// The JSON form gives back every field, the absent ledgers included, and an
// absent ledger key reads as none; a missing required key is refused.
TEST(ListedForm, TravelsAsItsJsonForm) {
  ListedVoucher v{core::VoucherId{7},
                  3,
                  "J/7",
                  core::VoucherTypeId{4},
                  *core::Date::from_ymd(2025, 6, 2),
                  core::voucher::Status::Cancelled,
                  "a \"quoted\" narration\n",
                  core::LedgerId{12},
                  std::nullopt,
                  15025};
  const core::json::Json j = core::json::write(v);
  EXPECT_EQ(j["first_ledger"], 12);
  EXPECT_TRUE(j["party"].is_null());
  EXPECT_EQ(j["status"], "Cancelled");
  EXPECT_EQ(core::json::read<ListedVoucher>(j), v);
  v.first_ledger = std::nullopt;
  v.party = core::LedgerId{99};
  EXPECT_EQ(core::json::read<ListedVoucher>(core::json::write(v)), v);
  core::json::Json absent = core::json::write(v);
  absent.erase("first_ledger");
  EXPECT_EQ(core::json::read<ListedVoucher>(absent), v);
  core::json::Json missing = core::json::write(v);
  missing.erase("debit");
  auto refused = core::json::read<ListedVoucher>(missing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "missing field `debit`");
}

}  // namespace
}  // namespace engine
