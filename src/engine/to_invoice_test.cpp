#include "engine/to_invoice.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace engine {
namespace {

using core::Date;
using core::Decimal;
using core::StockItemId;
using core::inventory::InventoryLine;

Date d(int y, unsigned m, unsigned day) { return *Date::from_ymd(y, m, day); }
const StockItemId kWidget(1), kBolt(2), kNut(3);
const core::GodownId kMain(1), kYard(2);

InventoryLine line(StockItemId item, int qty, int rate, core::GodownId godown = kMain) {
  return *InventoryLine::new_(item, godown, Decimal(qty, 0), Decimal(rate, 0));
}

core::voucher::Voucher note(std::string number, Date date, std::vector<InventoryLine> lines) {
  core::voucher::Voucher v;
  v.number = std::move(number);
  v.draft.date = date;
  v.draft.inventory = std::move(lines);
  return v;
}

// A note's items are summed per item, less the tracked lines of its number;
// what is fully invoiced drops out, and a note with nothing left with it.
TEST(NotesLeft, EachNoteKeepsWhatItsInvoicesDidNotTake) {
  const std::vector notes = {
      note("7", d(2026, 5, 2), {line(kWidget, 5, 100), line(kBolt, 2000, 3), line(kWidget, 3, 120, kYard)}),
      note("3", d(2026, 4, 20), {line(kNut, 10, 1)}),
      note("9", d(2026, 5, 2), {line(kBolt, 4, 3)}),
  };
  const std::vector<Invoiced> invoiced = {
      {"7", kWidget, Decimal(6, 0)},     // of the 8 widgets on note 7
      {" 7 ", kBolt, Decimal(2000, 0)},  // all its bolts (the number read trimmed)
      {"3", kBolt, Decimal(1, 0)},       // note 3 has no bolts: it takes nothing of its nuts
      {"9", kWidget, Decimal(1, 0)},    {"12", kWidget, Decimal(1, 0)},  // no such note
  };
  const auto left = notes_left(notes, invoiced);
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0], (OpenNote{"3", d(2026, 4, 20), {{kNut, kMain, std::nullopt, Decimal(10, 0), Decimal(1, 0)}}}));
  // Note 7: the widgets once, with the godown and rate of their first line.
  EXPECT_EQ(left[1], (OpenNote{"7", d(2026, 5, 2), {{kWidget, kMain, std::nullopt, Decimal(2, 0), Decimal(100, 0)}}}));
  EXPECT_EQ(left[2].number, "9");
  EXPECT_EQ(left[2].items.at(0).left, Decimal(4, 0));

  const std::vector<Invoiced> all = {{"3", kNut, Decimal(10, 0)}, {"3", kNut, Decimal(1, 0)}};
  const auto rest = notes_left(notes, all);
  ASSERT_EQ(rest.size(), 2u) << "note 3, over-invoiced, has nothing left";
  EXPECT_EQ(rest[0].number, "7");
}

// Two notes of one number are one note to an invoice line; fractional
// quantities are exact.
TEST(NotesLeft, NotesOfOneNumberAreOneAndQuantitiesAreExact) {
  auto half = line(kWidget, 1, 10);
  half.qty = Decimal(1500, 3);
  const std::vector notes = {note("DN-1", d(2026, 6, 3), {half}), note("DN-1", d(2026, 6, 1), {line(kWidget, 2, 11)})};
  const std::vector<Invoiced> invoiced = {{"DN-1", kWidget, Decimal(125, 2)}};
  const auto left = notes_left(notes, invoiced);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].date, d(2026, 6, 1));
  ASSERT_EQ(left[0].items.size(), 1u);
  EXPECT_EQ(left[0].items[0].left, Decimal(225, 2));
  EXPECT_EQ(left[0].items[0].rate, Decimal(10, 0));
}

// A draft's tracked lines take from what is left in line order; the first
// that takes too much is named with what was left for it. A number that is
// none of the party's notes is not this check's.
TEST(OverInvoiced, TheFirstLineBeyondWhatIsLeft) {
  const std::vector notes = {note("7", d(2026, 5, 2), {line(kWidget, 8, 100)}),
                             note("8", d(2026, 5, 3), {line(kNut, 1, 1)})};
  const std::vector<Invoiced> invoiced = {{"7", kWidget, Decimal(3, 0)}, {"8", kNut, Decimal(1, 0)}};
  auto tracked = [](StockItemId item, int qty, const char* number) {
    auto l = line(item, qty, 100);
    l.tracking = number;
    return l;
  };
  struct Case {
    const char* name;
    std::vector<InventoryLine> lines;
    std::optional<OverInvoiced> over;
  };
  const Case cases[] = {
      {"all that is left", {tracked(kWidget, 5, "7")}, std::nullopt},
      {"hand-added lines are not counted", {line(kWidget, 50, 1), tracked(kWidget, 3, "7")}, std::nullopt},
      {"one over", {tracked(kWidget, 6, "7")}, OverInvoiced{1, Decimal(5, 0), "7"}},
      {"two lines together over",
       {tracked(kWidget, 3, "7"), line(kBolt, 1, 1), tracked(kWidget, 3, " 7")},
       OverInvoiced{3, Decimal(2, 0), "7"}},
      {"an item the note does not have", {tracked(kBolt, 1, "7")}, OverInvoiced{1, Decimal(0, 0), "7"}},
      {"a note with nothing left", {tracked(kNut, 1, "8")}, OverInvoiced{1, Decimal(0, 0), "8"}},
      {"no note of the party", {tracked(kWidget, 100, "9")}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(over_invoiced(notes, invoiced, c.lines), c.over) << c.name;
}

// The verification of tracked lines: each line stands on a Posted note of
// its own party and kind that holds its item, and the lines of a party's
// notes of one number take their items in turn until nothing is left.
TEST(BrokenLinks, EachLineOffItsPartysNoteIsNamed) {
  using core::voucher::BaseKind;
  const core::LedgerId a(10), b(11);
  const std::vector<NoteOnFile> notes = {
      {BaseKind::DeliveryNote, "1", a, true, {{kWidget, 6000}, {kBolt, 1000}}},
      {BaseKind::DeliveryNote, "1", a, true, {{kWidget, 4000}}},  // the same number: one pool with the first
      {BaseKind::DeliveryNote, "2", std::nullopt, true, {{kWidget, 5000}}},
      {BaseKind::DeliveryNote, "3", a, false, {{kWidget, 5000}}},
      {BaseKind::ReceiptNote, "4", a, true, {{kWidget, 5000}}},
  };
  auto use = [&](std::string invoice, std::optional<core::LedgerId> party, std::string number, StockItemId item,
                 int64_t milli, BaseKind kind = BaseKind::DeliveryNote) {
    return TrackedOnFile{std::move(invoice), 1, kind, party, std::move(number), item, milli};
  };
  const std::vector<TrackedOnFile> lines = {
      use("Sales 1", a, "1", kWidget, 7000),                            // 3 of the 10 left
      use("Sales 2", b, "1", kWidget, 1000),                            // another party's
      use("Sales 3", a, "1", kWidget, 3500),                            // beyond the 3 left: takes them
      use("Sales 4", a, "1", kWidget, 1),                               // nothing left
      use("Sales 5", a, "1", kNut, 1000),                               // not on the note
      use("Sales 6", a, "2", kWidget, 1000),                            // a note of no party
      use("Sales 7", a, "3", kWidget, 1000),                            // an Optional note
      use("Sales 8", a, "4", kWidget, 1000),                            // a Receipt Note, not a Delivery Note
      use("Purchase 1", a, "4", kWidget, 5000, BaseKind::ReceiptNote),  // fits
      use("Sales 9", std::nullopt, "1", kBolt, 1000),                   // an invoice of no party
      use("Sales 10", a, "1", kBolt, 1000),                             // fits
  };
  const LinkNames names{[](core::LedgerId id) { return "party " + std::to_string(id.value()); },
                        [](StockItemId id) { return "item " + std::to_string(id.value()); }};
  const std::vector<BrokenLink> want = {
      {1, "Sales 2 item line 1: Delivery Note 1 is not a posted note of party 11 holding item 1"},
      {2, "Sales 3 item line 1: only 3 left on Delivery Note 1"},
      {3, "Sales 4 item line 1: only 0 left on Delivery Note 1"},
      {4, "Sales 5 item line 1: Delivery Note 1 is not a posted note of party 10 holding item 3"},
      {5, "Sales 6 item line 1: Delivery Note 2 is not a posted note of party 10 holding item 1"},
      {6, "Sales 7 item line 1: Delivery Note 3 is not a posted note of party 10 holding item 1"},
      {7, "Sales 8 item line 1: there is no Delivery Note numbered \"4\""},
      {9, "Sales 9 item line 1: Delivery Note 1 is not a posted note of no party holding item 2"},
  };
  EXPECT_EQ(broken_links(notes, lines, names), want);
  EXPECT_TRUE(broken_links(notes, {}, names).empty());
}

TEST(NotesJson, RoundTripInFieldOrder) {
  const OpenNote n{"DN/4", d(2026, 4, 5), {{kWidget, kYard, "B1", Decimal(25, 1), Decimal(100, 0)}}};
  EXPECT_EQ(
      core::json::dump_compact(core::json::write(n)),
      R"({"number":"DN/4","date":"2026-04-05","items":[{"item":1,"godown":2,"batch":"B1","left":"2.5","rate":"100"}]})");
  const auto back = core::json::read<OpenNote>(core::json::write(n));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, n);
  const auto no_batch = core::json::read_text<NoteItem>(R"({"rate":"1","left":"1","godown":1,"item":3})");
  ASSERT_TRUE(no_batch.has_value()) << no_batch.error().message;
  EXPECT_EQ(no_batch->batch, std::nullopt);
  EXPECT_FALSE(core::json::read_text<NoteItem>(R"({"item":3,"godown":1,"rate":"1"})").has_value());
  EXPECT_FALSE(core::json::read_text<OpenNote>(R"({"number":"1","date":"2026-04-05"})").has_value());
}

}  // namespace
}  // namespace engine
