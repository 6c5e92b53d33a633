// The item draft: its JSON both ways, the damaged drafts that are refused,
// and what the screen writes, restores and deletes.
#include <gtest/gtest.h>

#include <fstream>

#include "ui/items/draft.hpp"
#include "ui/items/items_fixture_test.hpp"

namespace ui::items::test {
namespace {

Snapshot sample() {
  Snapshot s;
  s.voucher_type = core::VoucherTypeId(9);
  s.fields = {"5-Apr-2026", "PO 7", "Bharat Hardware", "Sales", "two \"quoted\" words"};
  s.lines = {{"", "Widget", "Main Location", "", "2", "500", ""},
             {"", "Gadget", "Main Location", "", "5", "100", "2.5"}};
  s.bills = {core::voucher::BillAlloc{core::voucher::BillKind::NewRef, "S/1", D("1770.00"), uint16_t{30}}};
  s.terms = {true, false};
  return s;
}

TEST(ItemDraft, RoundTripsAndIsCompact) {
  const Snapshot s = sample();
  const std::string text = encode_draft(s);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_TRUE(text.starts_with("{\"voucher_type\":9,\"fields\":[\"5-Apr-2026\""));
  EXPECT_NE(text.find("\"terms\":[true,false]}"), std::string::npos);
  EXPECT_EQ(decode_draft(text), s);
}

// Without a chosen note the file is as an earlier build wrote it: references
// of lines (an altered invoice's) are no part of it.
TEST(ItemDraft, LeavesTrackingReferencesOutWithoutANote) {
  Snapshot tracked = sample();
  tracked.tracking = {TrackingRef{core::StockItemId(1), "DN-4"}, std::nullopt};
  EXPECT_EQ(encode_draft(tracked), encode_draft(sample()));
  EXPECT_EQ(decode_draft(encode_draft(tracked)), sample());
}

// A voucher made from a note keeps the five header texts and holds the note
// under its own key, with the item each line's reference was made with.
TEST(ItemDraft, KeepsTheChosenNoteAndItsLinesReferences) {
  Snapshot s = sample();
  s.note = "DN-4";
  s.tracking = {std::nullopt, TrackingRef{core::StockItemId(2), "DN-4"}};
  const std::string text = encode_draft(s);
  EXPECT_TRUE(text.ends_with(R"("terms":[true,false],"note":{"number":"DN-4","lines":[null,2]}})")) << text;
  EXPECT_EQ(decode_draft(text), s);
  // A note whose lines carry no reference yet (all typed by hand).
  Snapshot bare = sample();
  bare.note = "DN-4";
  EXPECT_EQ(decode_draft(encode_draft(bare)), bare);
  // An earlier build's draft has no note.
  EXPECT_EQ(decode_draft(encode_draft(sample()))->note, std::nullopt);
}

TEST(ItemDraft, ReadsKeysInAnyOrderUnknownKeysAndTheArrayForm) {
  const std::string reordered =
      R"({"terms":[false,true],"extra":{"a":1},"lines":[],"bills":[],"fields":["1-Apr-2026"],"voucher_type":3})";
  auto r = decode_draft(reordered);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->voucher_type, core::VoucherTypeId(3));
  EXPECT_EQ(r->fields, std::vector<std::string>{"1-Apr-2026"});
  EXPECT_EQ(r->terms, (std::array<bool, 2>{false, true}));
  auto a = decode_draft(R"([4,["a","b","c","d","e"],[["","Widget","","","1","","" ]],[],[false,false]])");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->lines.size(), 1u);
}

struct Damaged {
  const char* name;
  const char* text;
};
class DamagedDraft : public ::testing::TestWithParam<Damaged> {};

TEST_P(DamagedDraft, IsRefusedWhole) { EXPECT_FALSE(decode_draft(GetParam().text)); }

const Damaged kDamaged[] = {
    {"not_json", R"({"voucher_type":1,)"},
    {"no_terms", R"({"voucher_type":1,"fields":[],"lines":[],"bills":[]})"},
    {"type_as_text", R"({"voucher_type":"1","fields":[],"lines":[],"bills":[],"terms":[false,false]})"},
    {"line_of_six", R"({"voucher_type":1,"fields":[],"lines":[["","","","","",""]],"bills":[],"terms":[false,false]})"},
    {"number_in_fields", R"({"voucher_type":1,"fields":[5],"lines":[],"bills":[],"terms":[false,false]})"},
    {"bad_bill", R"({"voucher_type":1,"fields":[],"lines":[],"bills":[{"kind":"NewRef"}],"terms":[false,false]})"},
    {"one_term", R"({"voucher_type":1,"fields":[],"lines":[],"bills":[],"terms":[false]})"},
    {"repeated_key", R"({"voucher_type":1,"voucher_type":2,"fields":[],"lines":[],"bills":[],"terms":[false,false]})"},
    {"short_array", R"([1,[],[],[]])"},
    {"note_as_text", R"({"voucher_type":1,"fields":[],"lines":[],"bills":[],"terms":[false,false],"note":"DN-4"})"},
    {"note_lines_not_one_per_line",
     R"({"voucher_type":1,"fields":[],"lines":[],"bills":[],"terms":[false,false],"note":{"number":"4","lines":[1]}})"},
    {"note_line_as_text",
     R"({"voucher_type":1,"fields":[],"lines":[["","","","","","",""]],"bills":[],"terms":[false,false],)"
     R"("note":{"number":"4","lines":["1"]}})"},
    {"note_without_number",
     R"({"voucher_type":1,"fields":[],"lines":[],"bills":[],"terms":[false,false],"note":{"lines":[]}})"},
    {"scalar", "7"},
};
INSTANTIATE_TEST_SUITE_P(Drafts, DamagedDraft, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ItemDraft, WritesAtomicallyAndLeavesNoTemporaryFile) {
  storage::testing::TempDir dir;
  const auto path = dir.path() / "drafts" / "x-items.json";
  ASSERT_TRUE(write_draft(path, sample()));
  ASSERT_TRUE(write_draft(path, sample()));
  EXPECT_EQ(read_draft(path), sample());
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u);
  // A folder where the file should be: the write fails and nothing is read.
  const auto blocked = dir.path() / "blocked";
  std::filesystem::create_directories(blocked / "x-items.json");
  EXPECT_FALSE(write_draft(blocked / "x-items.json", sample()));
}

TEST_F(ItemsFixture, ScreenWritesItsDraftAndTheNextScreenRestoresIt) {
  open(BaseKind::Purchase);
  EXPECT_FALSE(std::filesystem::exists(draft()));
  fill("");  // date: unchanged, nothing to keep
  EXPECT_FALSE(std::filesystem::exists(draft()));
  fill("Bill 44");  // reference
  ASSERT_TRUE(std::filesystem::exists(draft()));
  EXPECT_EQ(read_draft(draft())->fields.at(1), "Bill 44");

  // A Sales screen of the same company reopens it as the Purchase it was.
  auto* again = open(BaseKind::Sales);
  EXPECT_TRUE(again->restored());
  EXPECT_EQ(again->kind(), BaseKind::Purchase);
  EXPECT_EQ(again->field_text(Area::Reference), "Bill 44");
  key(Qt::Key_Escape);  // a restored draft counts as changes: the question shows
  EXPECT_EQ(again->question(), ItemEntry::Question::Discard);
  key(Qt::Key_Y);
  EXPECT_TRUE(closed());
  EXPECT_FALSE(std::filesystem::exists(draft()));
}

TEST_F(ItemsFixture, BackAtTheStartTheDraftIsDeletedAndToggledTermsCompareEqual) {
  auto* s = open(BaseKind::Sales);
  s->toggle_reverse_charge();
  ASSERT_TRUE(std::filesystem::exists(draft()));
  s->toggle_reverse_charge();
  EXPECT_FALSE(s->has_changes());
  EXPECT_FALSE(std::filesystem::exists(draft()));
}

TEST_F(ItemsFixture, DamagedDraftFileOpensABlankScreen) {
  std::filesystem::create_directories(draft().parent_path());
  std::ofstream(draft()) << R"({"voucher_type":1,"fields":[],"lines":[],"bills":[]})";
  auto* s = open(BaseKind::Sales);
  EXPECT_FALSE(s->restored());
  EXPECT_EQ(s->line_count(), 1u);
  EXPECT_FALSE(s->has_changes());
}

TEST_F(ItemsFixture, VaultCompanyKeepsNoDraftAndSaysSo) {
  auto* s = open(BaseKind::Sales, /*vault=*/true);
  fill("");
  fill("Ref 1");
  EXPECT_FALSE(std::filesystem::exists(draft()));
  EXPECT_EQ(s->notice(), std::string(kVaultNoDraft));
}

TEST_F(ItemsFixture, AlterationNeitherReadsNorWritesADraft) {
  auto* s = open(BaseKind::Sales);
  set(Cursor{Area::Party}, "Bharat Hardware");
  set(Cursor{Area::Line, kItem, 0}, "Widget");
  set(Cursor{Area::Line, kQty, 0}, "1");
  set(Cursor{Area::Line, kRate, 0}, "10");
  s->accept();
  ui::test::settle();
  ASSERT_EQ(saved(), "Sales 1 saved");
  EXPECT_FALSE(std::filesystem::exists(draft()));
  auto* a = open_alter(posted().at(0));
  EXPECT_FALSE(a->draft_path());
  fill("");
  fill("changed");
  EXPECT_FALSE(std::filesystem::exists(draft()));
}

}  // namespace
}  // namespace ui::items::test
