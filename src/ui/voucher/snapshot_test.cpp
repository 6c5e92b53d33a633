#include "ui/voucher/snapshot.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "storage/store_fixture_test.hpp"

namespace ui::voucher {
namespace {

Snapshot sample() {
  Snapshot s;
  s.voucher_type = core::VoucherTypeId(2);
  s.date = "1-Apr-2026";
  s.reference = "chq 12";
  s.narration = "";
  SnapshotLine a{"Dr", "Acme Traders", "1,000.00", {}, {}};
  a.bills.push_back({core::voucher::BillKind::NewRef, "INV-1", core::Decimal::from_i64(1000), 30});
  SnapshotLine b{"Cr", "Cash", "1,00", {}, {}};  // half-typed text stays as typed
  b.centres.push_back({core::CostCentreId(4), core::Decimal::from_i64(-1000)});
  s.lines = {a, b};
  return s;
}

TEST(VoucherDrafts, CompactTextAndRoundTrip) {
  Snapshot one;
  one.voucher_type = core::VoucherTypeId(2);
  one.date = "1-Apr-2026";
  one.lines.push_back({"Dr", "", "", {}, {}});
  EXPECT_EQ(draft_text(one), R"({"voucher_type":2,"date":"1-Apr-2026","reference":"","narration":"","lines":[)"
                             R"({"side":"Dr","ledger":"","amount":"","bills":[],"centres":[]}]})");
  const Snapshot s = sample();
  auto back = parse_draft(draft_text(s));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, s);
  // Keys in another order and unknown keys are fine.
  auto reordered = parse_draft(R"({"lines":[],"extra":1,"narration":"n","reference":"r","date":"d","voucher_type":5})");
  ASSERT_TRUE(reordered) << reordered.error().message;
  EXPECT_EQ(reordered->voucher_type.value(), 5);
  EXPECT_EQ(reordered->narration, "n");
}

TEST(VoucherDrafts, DamagedDraftsAreRefused) {
  struct Case {
    std::string name, text;
  };
  const std::vector<Case> cases = {
      {"not json", "{\"voucher_type\":2,"},
      {"an array", "[]"},
      {"lines missing", R"({"voucher_type":2,"date":"","reference":"","narration":""})"},
      {"repeated key", R"({"voucher_type":2,"voucher_type":3,"date":"","reference":"","narration":"","lines":[]})"},
      {"type as text", R"({"voucher_type":"2","date":"","reference":"","narration":"","lines":[]})"},
      {"line without centres",
       R"({"voucher_type":2,"date":"","reference":"","narration":"","lines":[{"side":"Dr","ledger":"","amount":"","bills":[]}]})"},
      {"amount as a number",
       R"({"voucher_type":2,"date":"","reference":"","narration":"","lines":[{"side":"Dr","ledger":"","amount":5,"bills":[],"centres":[]}]})"},
      {"trailing bytes", R"({"voucher_type":2,"date":"","reference":"","narration":"","lines":[]} x)"},
  };
  for (const Case& c : cases) EXPECT_FALSE(parse_draft(c.text)) << c.name;
}

TEST(VoucherDrafts, FilesAreReplacedWholeAndErrorsAreQuiet) {
  storage::testing::TempDir dir;
  const auto path = dir.path() / "drafts" / "acme.json";
  EXPECT_FALSE(read_draft(path));            // missing: no draft
  ASSERT_TRUE(write_draft(path, sample()));  // the missing folder is made
  auto back = read_draft(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, sample());
  Snapshot other = sample();
  other.lines.pop_back();
  ASSERT_TRUE(write_draft(path, other));
  EXPECT_EQ(read_draft(path)->lines.size(), 1u);
  // Nothing but the draft is left in the folder (the temporary file was renamed).
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / "drafts")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u);
  // A damaged file is no draft and is left as it is.
  { std::ofstream(path) << "{\"voucher_type\":2"; }
  EXPECT_FALSE(read_draft(path));
  EXPECT_TRUE(std::filesystem::exists(path));
  delete_draft(path);
  EXPECT_FALSE(std::filesystem::exists(path));
  delete_draft(path);  // again: ignored
  // A draft under a path that is a folder cannot be written; the answer says so.
  EXPECT_FALSE(write_draft(dir.path() / "drafts", sample()));
}

}  // namespace
}  // namespace ui::voucher
