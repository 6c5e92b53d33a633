// The return invoices of a period and the GSTR-1 and GSTR-3B reports over
// them, against the reading they replace (every current revision of the
// period scanned, each body decoded whole through the JSON layer), on the
// report fixture company with GST turned on and invoices of every kind the
// returns sort: item and accounting-only sales, inter-state and unregistered
// sales, cess, reverse charge, credit and debit notes; amended, back-dated,
// cancelled, optional and renumbered ones, over periods cut mid-month. A
// damaged body gives the error of the JSON layer's reading.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <string>
#include <thread>
#include <vector>

#include "core/company.hpp"
#include "core/expected.hpp"
#include "core/on_threads.hpp"
#include "core/taxes.hpp"
#include "engine/rules.hpp"
#include "engine/voucher_type_input.hpp"
#include "gst/gstr1.hpp"
#include "gst/gstr3b.hpp"
#include "gst/returns.hpp"
#include "storage/derived/gstr1_parts.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/read_paths_fixture_test.hpp"
#include "storage/reads/gst_load.hpp"
#include "storage/schema/write_stamp.hpp"

namespace storage {
namespace {

using core::voucher::BaseKind;
using core::voucher::Voucher;
using core::voucher::VoucherDraft;
using gst::returns::Invoice;
using testing::day;
using testing::dec;
using testing::raw_open;
using Period = engine::reports::Period;

core::taxes::VoucherGst terms(unsigned state, bool reverse_charge = false) {
  return core::taxes::VoucherGst{*core::tax_id::StateCode::new_(state), reverse_charge, false};
}

// The invoices as they were read before: the period's current revisions
// scanned without the date index, every body decoded whole through the JSON
// layer, the return kinds kept.
BooksResult<std::vector<Invoice>> decoded_invoices(Conn& c, Period p) {
  struct Row {
    std::string body, base;
    int64_t id = 0, rev = 0;
  };
  QV_TRY(rows, query_all<Row>(
                   c,
                   "SELECT r.body, t.base, v.id, r.rev FROM vouchers v\n"
                   "JOIN voucher_revisions r NOT INDEXED ON r.voucher_id = v.id AND r.rev = v.current_rev\n"
                   "JOIN voucher_types t ON t.id = v.type_id\n"
                   "WHERE r.date BETWEEN ?1 AND ?2 ORDER BY r.date, v.id",
                   [](const sql::Stmt& s) -> BooksResult<Row> {
                     return Row{s.text(0), s.text(1), s.int64(2), s.int64(3)};
                   },
                   p.from.iso(), p.to.iso()));
  QV_TRY(company, storage::company(c));
  QV_TRY(groups, load_groups(c));
  std::vector<Invoice> out;
  for (const Row& row : rows) {
    auto v = core::json::read_text<Voucher>(row.body);
    EXPECT_TRUE(v) << row.body;
    if (!v) continue;
    QV_CHECK(check_stored(*v, row.id, row.rev));
    auto base = core::json::enum_from_name<BaseKind>(row.base);
    if (!base || !gst::returns::counts_in_returns(v->draft.status, *base)) continue;
    QV_TRY(invoice, return_invoice(c, company, groups, *base, *v));
    out.push_back(std::move(invoice));
  }
  return out;
}

// The documents issued as they were read before: the period's current
// revisions of the outward types, a later revision's number from its body.
// The documents issued as the revisions give them: a Debit Note among them
// when its body's entry lines, on the ledgers as decoded, raise a sale.
BooksResult<std::vector<gst::returns::Issued>> issued_of_revisions(Conn& c, Period p) {
  QV_TRY(groups, load_groups(c));
  QV_TRY(ledgers, load_ledgers(c));
  std::vector<gst::returns::Issued> out;
  QV_CHECK(query_each(
      c,
      "SELECT t.name, t.base, json_extract(t.numbering, '$.method'), v.seq,\n"
      "  CASE WHEN r.rev = 1 THEN v.number ELSE r.body ->> '$.number' END, r.date, r.status, v.id, r.body\n"
      "  FROM voucher_revisions r NOT INDEXED\n"
      "  JOIN vouchers v ON v.id = r.voucher_id AND v.current_rev = r.rev\n"
      "  JOIN voucher_types t ON t.id = v.type_id\n"
      "  WHERE r.date BETWEEN ?1 AND ?2 AND t.base IN ('Sales', 'CreditNote', 'DebitNote')\n"
      "  ORDER BY r.date, v.id",
      [&](const sql::Stmt& s) -> BooksResult<void> {
        gst::returns::Issued d;
        d.type = s.text(0);
        d.kind = *core::json::enum_from_name<BaseKind>(s.text(1));
        if (d.kind == BaseKind::DebitNote) {
          auto v = core::json::read_text<Voucher>(s.text(8));
          EXPECT_TRUE(v) << s.text(8);
          if (!v) return {};
          std::vector<engine::rules::LedgerClass> classes;
          for (const auto& e : v->draft.entries) {
            const auto l = std::ranges::find(ledgers, e.ledger, &core::ledger::Ledger::id);
            EXPECT_NE(l, ledgers.end());
            if (l != ledgers.end()) classes.push_back(engine::rules::classify(l->input.group, groups));
          }
          if (!engine::rules::raises_sale(d.kind, classes)) return {};
        }
        d.by_hand = s.text(2) == "Manual";
        d.seq = s.int64_or_null(3);
        d.number = s.text(4);
        d.date = *core::Date::parse_iso(s.text(5));
        d.cancelled = s.text(6) != "Posted";
        d.order = s.int64(7);
        out.push_back(std::move(d));
        return {};
      },
      p.from.iso(), p.to.iso()));
  return out;
}

class ReturnReads : public testing::ReadPathsFixture {
 protected:
  void SetUp() override {
    ReadPathsFixture::SetUp();
    if (HasFatalFailure()) return;
    auto co = store->company();
    ASSERT_TRUE(co) << co.error();
    company = *co;
    company.features.gst = true;
    company.gstin = *core::tax_id::Gstin::parse("27AAPFU0939F1ZV");
    ASSERT_TRUE(store->alter_company(company, "admin"));

    cgst = duty_ledger("CGST", core::taxes::Duty::Cgst);
    sgst = duty_ledger("SGST", core::taxes::Duty::Sgst);
    igst = duty_ledger("IGST", core::taxes::Duty::Igst);
    cess = duty_ledger("Cess", core::taxes::Duty::Cess);
    buyer = party("Bharat Traders", "Sundry Debtors", "27AABCB1234C1ZE");
    far_buyer = party("Karnataka Mart", "Sundry Debtors", "29ABCDE1234F1ZW");
    consumer = party("Walk-in Buyer", "Sundry Debtors", "");
    supplier = party("Metal Works", "Sundry Creditors", "27AAACT2727Q1ZW");
    auto item = core::inventory::StockItemInput::new_("Router", ids.nos);
    item.hsn = "8517";
    item.gst_rate = dec("18");
    auto r = store->create_stock_item(item, "admin");
    ASSERT_TRUE(r) << r.error();
    router = *r;
    credit_note = type("Credit Note");
    debit_note = type("Debit Note");
    ASSERT_NO_FATAL_FAILURE(invoices());
  }

  core::LedgerId duty_ledger(std::string name, core::taxes::Duty duty) {
    auto in = core::ledger::LedgerInput::new_(std::move(name), group("Duties & Taxes"));
    in.duty = duty;
    auto id = store->create_ledger(in, "admin");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::LedgerId{};
  }

  core::LedgerId party(std::string name, std::string_view group_name, std::string_view gstin) {
    auto in = core::ledger::LedgerInput::new_(std::move(name), group(group_name));
    if (!gstin.empty()) {
      in.gst_registration = core::ledger::GstRegistration::Regular;
      in.gstin = *core::tax_id::Gstin::parse(gstin);
    } else {
      in.state = core::tax_id::StateCode::new_(29).value();
    }
    auto id = store->create_ledger(in, "admin");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::LedgerId{};
  }

  core::VoucherId post_gst(VoucherDraft d, core::taxes::VoucherGst t) {
    d.gst = t;
    return post(d);
  }

  // Invoices of every kind the returns sort, some dated on the edges of the
  // periods cut mid-month (24 and 25 July 2025, 9 January 2026).
  void invoices() {
    // Item sale, intra-state: 2 routers at 500 with 9 % CGST and SGST.
    item_sale =
        post_gst(draft(ids.sales_type, day(2025, 5, 20),
                       {entry(buyer, "1180"), entry(ids.sales, "-1000"), entry(cgst, "-90"), entry(sgst, "-90")},
                       {line(router, ids.main, "2", "500")}, buyer),
                 terms(27));
    // Item sale, inter-state, with a discount and amounts of other places.
    auto far = draft(ids.sales_type, day(2025, 7, 24),
                     {entry(far_buyer, "1062.0"), entry(ids.sales, "-900.00"), entry(igst, "-162")},
                     {line(router, ids.main, "2", "500")}, far_buyer);
    far.inventory[0].discount_pct = dec("10");
    far.inventory[0].amount = dec("900.00");
    post_gst(far, terms(29));
    // Accounting-only sale with cess, no party named (the buyer's entry stands in).
    post_gst(draft(ids.sales_type, day(2025, 7, 25),
                   {entry(buyer, "1190"), entry(ids.sales, "-1000"), entry(cgst, "-90"), entry(sgst, "-90"),
                    entry(cess, "-10")}),
             terms(27));
    // Reverse-charge purchase: no tax on the invoice.
    post_gst(draft(ids.purchase_type, day(2025, 9, 10), {entry(ids.purchases, "1000"), entry(supplier, "-1000")},
                   {line(router, ids.main, "2", "500")}, supplier),
             terms(27, true));
    // Credit and debit notes of one router each.
    post_gst(draft(credit_note, day(2025, 10, 5),
                   {entry(ids.sales, "500"), entry(cgst, "45"), entry(sgst, "45"), entry(buyer, "-590")},
                   {line(router, ids.main, "1", "500")}, buyer),
             terms(27));
    post_gst(draft(debit_note, day(2025, 11, 15),
                   {entry(supplier, "590"), entry(ids.purchases, "-500"), entry(cgst, "-45"), entry(sgst, "-45")},
                   {line(router, ids.main, "1", "500")}, supplier),
             terms(27));
    // A debit note raising a sale: an outward document, the other one not.
    post_gst(draft(debit_note, day(2025, 11, 20),
                   {entry(buyer, "118"), entry(ids.sales, "-100"), entry(cgst, "-9"), entry(sgst, "-9")}),
             terms(27));
    // A large inter-state sale to an unregistered buyer, accounting-only.
    post_gst(draft(ids.sales_type, day(2026, 1, 9),
                   {entry(consumer, "354000"), entry(ids.sales, "-300000"), entry(igst, "-54000")}, {}, consumer),
             terms(29));
    // Second year: a sale cancelled, one left optional.
    cancelled = post_gst(draft(ids.sales_type, day(2026, 4, 6),
                               {entry(buyer, "590"), entry(ids.sales, "-500"), entry(cgst, "-45"), entry(sgst, "-45")},
                               {line(router, ids.main, "1", "500")}, buyer),
                         terms(27));
    auto optional = draft(ids.sales_type, day(2026, 5, 10),
                          {entry(buyer, "590"), entry(ids.sales, "-500"), entry(cgst, "-45"), entry(sgst, "-45")},
                          {line(router, ids.main, "1", "500")}, buyer);
    optional.status = core::voucher::Status::Optional;
    post_gst(optional, terms(27));
  }

  // A series of sales numbered by hand.
  core::VoucherTypeId manual_sales() {
    engine::VoucherTypeInput manual{"Manual Sales", BaseKind::Sales, {}};
    manual.numbering.method = core::voucher::NumberingMethod::Manual;
    auto t = store->create_voucher_type(manual, "admin");
    EXPECT_TRUE(t) << t.error();
    return t ? *t : core::VoucherTypeId{};
  }

  static std::vector<Period> periods() {
    return both_years_and({Period{day(2025, 4, 10), day(2025, 7, 24)}, Period{day(2025, 7, 25), day(2026, 1, 9)},
                           Period{day(2026, 4, 6), day(2026, 5, 10)}, Period{day(2026, 4, 10), day(2026, 4, 10)},
                           Period{day(2025, 1, 1), day(2025, 4, 9)}, Period{day(2026, 5, 1), day(2026, 4, 1)}});
  }

  // The invoices and both reports equal those of the decoded reading.
  void expect_as_decoded(std::string_view when) {
    std::size_t seen = 0;
    for (const Period& p : periods()) {
      const std::string at = std::string(when) + ", " + p.from.iso() + " to " + p.to.iso();
      std::vector<Invoice> old;
      std::vector<gst::returns::Issued> issued;
      auto got = tx([&](Conn& c) -> BooksResult<bool> {
        QV_TRY(decoded, decoded_invoices(c, p));
        QV_TRY(read, gst_invoices(c, p.from, p.to));
        EXPECT_EQ(read, decoded) << at;
        old = std::move(decoded);
        if (p.from <= p.to) {
          QV_TRY(groups, load_groups(c));
          QV_TRY(docs, issued_documents(c, groups, p.from, p.to));
          QV_TRY(want, issued_of_revisions(c, p));
          EXPECT_EQ(docs, want) << at;
          issued = std::move(docs);
        }
        return true;
      });
      ASSERT_TRUE(got) << at << ": " << got.error();
      // The period's rows built in one pass, with its documents issued, from
      // the kept rows of the vouchers and, in a file without them (the table
      // dropped, and the drop rolled back), from the revisions.
      if (p.from <= p.to) {
        auto without = tx([&](Conn& c) -> BooksResult<bool> {
          QV_TRY(groups, load_groups(c));
          const std::vector<Period> whole{p};
          QV_TRY(cache, query_int(c, "PRAGMA cache_size"));
          QV_TRY(kept_rows, gstr1_rows_of_parts(c, company, KnownMasters{groups, {}}, whole));
          EXPECT_EQ(kept_rows.size(), 1u) << at;
          if (kept_rows.size() == 1) {
            EXPECT_EQ(kept_rows[0].docs, gst::returns::doc_edges(issued)) << at;
          }
          // The page cache made small for the span's reading is as it was.
          QV_TRY(cache_after, query_int(c, "PRAGMA cache_size"));
          EXPECT_EQ(cache_after, cache) << at;
          QV_TRY(numbers, year_numbers(c, company, groups, p.from, p.to));
          EXPECT_FALSE(numbers.empty()) << at;
          QV_CHECK(exec(c, "DROP TABLE voucher_rows"));
          QV_TRY(docs, issued_documents(c, groups, p.from, p.to));
          EXPECT_EQ(docs, issued) << at << ", without the kept rows";
          QV_TRY(numbers_of_revisions, year_numbers(c, company, groups, p.from, p.to));
          EXPECT_EQ(numbers, numbers_of_revisions) << at << ", without the kept rows";
          QV_TRY(rows, gstr1_rows_of_parts(c, company, KnownMasters{groups, {}}, whole));
          EXPECT_EQ(rows, kept_rows) << at << ", without the kept rows";
          return std::unexpected(conflict());
        });
        ASSERT_FALSE(without);
        EXPECT_TRUE(without.error().is<BooksError::Conflict>()) << without.error();
      }
      seen += old.size();
      if (p.from > p.to) continue;
      auto gstr1 = store->report(Req::Gstr1{p});
      auto gstr3b = store->report(Req::Gstr3b{p});
      ASSERT_TRUE(gstr1 && gstr3b) << at;
      auto summary = gst::returns::gstr1(company, old);
      summary.docs = gst::returns::doc_edges(issued);
      const auto want = gst::returns::gstr1_report(company, p.from, p.to, summary);
      EXPECT_EQ(*gstr1, want) << at;
      // Asked again: from the months the store kept.
      auto again = store->report(Req::Gstr1{p});
      ASSERT_TRUE(again) << at << ": " << again.error();
      EXPECT_EQ(*again, want) << at << ", asked again";
      EXPECT_EQ(*gstr3b, gst::returns::gstr3b_report(company, p.from, p.to, gst::returns::gstr3b(company, old))) << at;
    }
    EXPECT_GT(seen, 20u) << when;  // the periods hold invoices
  }

  // The item sale amended to three routers (with `narration` when given),
  // the fixture's sale of 15-May-2025 back-dated to 10-Apr-2025 (the first
  // day of a period cut mid-month) and its purchase of 10-May-2026 into May
  // 2025, and the second year's sale cancelled.
  void amend_back_date_and_cancel(std::optional<std::string> narration = std::nullopt) {
    {
      auto v = store->voucher(item_sale);
      ASSERT_TRUE(v) << v.error();
      auto d = v->draft;
      d.entries = {entry(buyer, "1770.00"), entry(ids.sales, "-1500"), entry(cgst, "-135"), entry(sgst, "-135")};
      d.inventory = {line(router, ids.main, "3", "500")};
      if (narration) d.narration = *narration;
      ASSERT_TRUE(store->amend_voucher(item_sale, d, "asha"));
    }
    ASSERT_NO_FATAL_FAILURE(redate(ids.v[2], day(2025, 4, 10)));
    ASSERT_NO_FATAL_FAILURE(redate(ids.v[14], day(2025, 5, 31)));
    ASSERT_TRUE(store->cancel_voucher(cancelled, "asha"));
  }

  core::company::Company company = acme();
  core::LedgerId cgst, sgst, igst, cess, buyer, far_buyer, consumer, supplier;
  core::StockItemId router;
  core::VoucherTypeId credit_note, debit_note;
  core::VoucherId item_sale, cancelled;
};

TEST_F(ReturnReads, GiveTheInvoicesAndReportsOfTheDecodedReading) {
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("as built"));

  // Amended with a text with escapes, back-dated and cancelled.
  ASSERT_NO_FATAL_FAILURE(amend_back_date_and_cancel("three \"routers\" \\ \u20b9\n"));
  // Renumbered: a sale of a series numbered by hand amended to a new number.
  auto manual = draft(manual_sales(), day(2026, 4, 10),
                      {entry(buyer, "590"), entry(ids.sales, "-500"), entry(cgst, "-45"), entry(sgst, "-45")},
                      {line(router, ids.main, "1", "500")}, buyer);
  manual.gst = terms(27);
  ASSERT_NO_FATAL_FAILURE(post_renumbered(manual));
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("after the amendments"));

  auto renumbered = tx([&](Conn& c) { return gst_invoices(c, day(2026, 4, 10), day(2026, 4, 10)); });
  ASSERT_TRUE(renumbered) << renumbered.error();
  ASSERT_EQ(renumbered->size(), 1u);
  EXPECT_EQ(renumbered->front().number, "MJ-9");  // the number given by the amendment
}

// The rows of parts built in one pass over their span (gstr1_rows_of_parts,
// what the store's GSTR-1 builds its months with) are, part by part and to
// every amount's places, the rows of each part's own summary, the plain
// build: over the months of a year and of a period cut mid-month, one part
// alone, a single day, with the fixture's invoices of every kind and beside
// them exempt and nil-rated lines, B2C small sales and a credit note to an
// unregistered buyer, after amendments, a back-dated sale and a
// cancellation; also when the masters are not all at hand (each then read
// as the plain build reads it), and when the span is read on the store's
// connection and readers opened beside it, each reading a share. Parts that
// do not follow one another are a conflict.
TEST_F(ReturnReads, RowsOfPartsBuiltInOnePassAreThoseOfEachPartAlone) {
  using core::taxes::GstNature;
  auto with_gst = [](core::inventory::InventoryLine l, const char* rate, GstNature nature) {
    l.gst = core::taxes::LineGst{dec(rate), nature};
    return l;
  };
  // A small inter-state sale to an unregistered buyer with a taxable, an
  // exempt and a nil-rated line, and a credit note of part of it.
  post_gst(
      draft(ids.sales_type, day(2025, 8, 30), {entry(consumer, "890"), entry(ids.sales, "-800"), entry(igst, "-90")},
            {with_gst(line(router, ids.main, "1", "500"), "18", GstNature::Taxable),
             with_gst(line(router, ids.main, "1", "200"), "0", GstNature::Exempt),
             with_gst(line(router, ids.main, "1", "100"), "0", GstNature::NilRated)},
            consumer),
      terms(29));
  post_gst(draft(credit_note, day(2025, 9, 2), {entry(ids.sales, "500"), entry(igst, "90"), entry(consumer, "-590")},
                 {with_gst(line(router, ids.main, "1", "500"), "18", GstNature::Taxable)}, consumer),
           terms(29));
  // Intra-state B2C small, and a registered buyer's exempt line.
  post_gst(draft(ids.sales_type, day(2025, 12, 31),
                 {entry(buyer, "1090"), entry(ids.sales, "-1000"), entry(cgst, "-45"), entry(sgst, "-45")},
                 {with_gst(line(router, ids.main, "1", "500"), "18", GstNature::Taxable),
                  with_gst(line(router, ids.main, "1", "500"), "0", GstNature::Exempt)},
                 buyer),
           terms(27));
  const std::vector<std::vector<Period>> lists = {
      // The months of the first year.
      [] {
        std::vector<Period> months;
        for (int m = 0; m < 12; ++m) {
          const int year = m < 9 ? 2025 : 2026;
          const unsigned month = static_cast<unsigned>(m < 9 ? m + 4 : m - 8);
          const core::Date from = day(year, month, 1);
          const core::Date next = month == 12 ? day(year + 1, 1, 1) : day(year, month + 1, 1);
          months.push_back(Period{from, next.add_days(-1)});
        }
        return months;
      }(),
      // A period cut mid-month, by months.
      {Period{day(2025, 4, 10), day(2025, 4, 30)}, Period{day(2025, 5, 1), day(2025, 5, 31)},
       Period{day(2025, 6, 1), day(2025, 7, 24)}, Period{day(2025, 7, 25), day(2025, 12, 31)},
       Period{day(2026, 1, 1), day(2026, 1, 9)}},
      {Period{day(2025, 4, 1), day(2026, 3, 31)}},
      {Period{day(2025, 7, 25), day(2025, 7, 25)}, Period{day(2025, 7, 26), day(2026, 5, 31)}},
      {Period{day(2024, 1, 1), day(2024, 12, 31)}},
  };
  const std::size_t usable = core::usable_processors();
  auto expect_alike = [&](std::string_view when, bool all_masters) {
    for (const auto& parts : lists)
      for (const bool beside : {false, true}) {
        const std::string at =
            std::string(when) + ", parts from " + parts.front().from.iso() + (beside ? ", with readers" : "");
        int opened = 0;
        auto checked = tx([&](Conn& c) -> BooksResult<bool> {
          QV_TRY(groups, load_groups(c));
          QV_TRY(ledgers, load_ledgers(c));
          QV_TRY(items, load_items(c));
          QV_TRY(units, load_units(c));
          const KnownMasters known =
              all_masters ? KnownMasters{groups, ledgers, items, std::span<const core::inventory::Unit>(units)}
                          : KnownMasters{groups, {}};
          // Readers for any span, however few its revisions and processors.
          const OpenReader readers = [&]() -> BooksResult<std::optional<Conn>> {
            QV_TRY(reader, StoreTestAccess::open_reader(*store, c));
            opened += reader.has_value();
            return reader;
          };
          QV_TRY(rows, beside ? gstr1_rows_of_parts(c, company, known, parts, readers, 0, 1)
                              : gstr1_rows_of_parts(c, company, known, parts));
          EXPECT_EQ(rows.size(), parts.size()) << at;
          for (std::size_t k = 0; k < parts.size() && k < rows.size(); ++k) {
            QV_TRY(summary,
                   gstr1_summary(c, company,
                                 KnownMasters{groups, ledgers, items, std::span<const core::inventory::Unit>(units)},
                                 parts[k].from, parts[k].to));
            const auto want = gst::returns::rows_of(summary);
            EXPECT_EQ(rows[k], want) << at << ", part " << k;
            EXPECT_EQ(gstr1_rows_text(rows[k]), gstr1_rows_text(want)) << at << ", part " << k;
          }
          return true;
        });
        ASSERT_TRUE(checked) << at << ": " << checked.error();
        if (beside && usable > 1) {
          EXPECT_GT(opened, 0) << at;
        }
      }
  };
  ASSERT_NO_FATAL_FAILURE(expect_alike("as built", true));
  ASSERT_NO_FATAL_FAILURE(expect_alike("as built, masters read one by one", false));

  // Amended, back-dated across months and cancelled.
  ASSERT_NO_FATAL_FAILURE(amend_back_date_and_cancel());
  ASSERT_NO_FATAL_FAILURE(expect_alike("after the amendments", true));
  ASSERT_NO_FATAL_FAILURE(expect_alike("after the amendments, masters read one by one", false));
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("after the amendments"));

  auto apart = tx([&](Conn& c) -> BooksResult<bool> {
    QV_TRY(groups, load_groups(c));
    const std::vector<Period> gap{Period{day(2025, 4, 1), day(2025, 4, 30)}, Period{day(2025, 6, 1), day(2025, 6, 30)}};
    QV_TRY(rows, gstr1_rows_of_parts(c, company, KnownMasters{groups, {}}, gap));
    return !rows.empty();
  });
  ASSERT_FALSE(apart);
  EXPECT_TRUE(apart.error().is<BooksError::Conflict>()) << apart.error();
}

// A reader opened beside the store's transaction reads the file as the
// transaction sees it, another connection's posting before it included; and
// none is opened where it could not read so: once the transaction has
// written, for a file put in the place of the one the store opened, and for
// a file under a Vault password.
TEST_F(ReturnReads, AReaderBesideTheStoresTransactionReadsWhatTheTransactionReads) {
  namespace fs = std::filesystem;
  const fs::path path = dir.path() / "companies" / "acme.ledger";
  auto other = Store::open_with(path, std::nullopt);
  ASSERT_TRUE(other) << other.error();
  auto sale = draft(ids.sales_type, day(2025, 8, 14),
                    {entry(buyer, "1180"), entry(ids.sales, "-1000"), entry(cgst, "-90"), entry(sgst, "-90")},
                    {line(router, ids.main, "2", "500")}, buyer);
  sale.gst = terms(27);
  ASSERT_TRUE((*other)->post_voucher(sale, "ravi"));
  const std::string_view seen_sql =
      "SELECT (SELECT count(*) FROM voucher_revisions) * 1000000 + (SELECT n FROM write_stamp WHERE id = 1)";
  auto checked = tx([&](Conn& c) -> BooksResult<bool> {
    QV_TRY(reader, StoreTestAccess::open_reader(*store, c));
    EXPECT_TRUE(reader.has_value());
    if (!reader) return false;
    QV_TRY(mine, query_int(c, seen_sql));
    QV_TRY(theirs, query_int(*reader, seen_sql));
    EXPECT_EQ(mine, theirs);
    QV_CHECK(raise_write_stamp(c));
    QV_TRY(after_a_write, StoreTestAccess::open_reader(*store, c));
    EXPECT_FALSE(after_a_write.has_value()) << "the transaction has written";
    return true;
  });
  ASSERT_TRUE(checked) << checked.error();

  // Another file of the same company put in the place of the open one.
  const fs::path copy = dir.path() / "copy.ledger";
  {
    auto db = raw_open(path);
    ASSERT_TRUE(db.exec("VACUUM INTO '" + copy.string() + "'"));
  }
  fs::rename(copy, path);
  auto moved = tx([&](Conn& c) -> BooksResult<bool> {
    QV_TRY(reader, StoreTestAccess::open_reader(*store, c));
    return reader.has_value();
  });
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_FALSE(*moved) << "the path names another file";

  auto keyed = Store::create_with(dir.path() / "keyed.ledger", company, "asha", "a secret");
  ASSERT_TRUE(keyed) << keyed.error();
  auto locked = StoreTestAccess::transaction(**keyed, [&](Conn& c) -> BooksResult<bool> {
    QV_TRY(reader, StoreTestAccess::open_reader(**keyed, c));
    return reader.has_value();
  });
  ASSERT_TRUE(locked) << locked.error();
  EXPECT_FALSE(*locked) << "a file under a Vault password";
}

// The months of GSTR-1 the store keeps follow a sale posted through another
// connection to the file, and one posted by the store itself.
TEST_F(ReturnReads, KeptMonthsOfGstr1FollowPostingsByEitherConnection) {
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("as built"));
  auto sale = [&](core::Date d) {
    auto v = draft(ids.sales_type, d,
                   {entry(buyer, "1180"), entry(ids.sales, "-1000"), entry(cgst, "-90"), entry(sgst, "-90")},
                   {line(router, ids.main, "2", "500")}, buyer);
    v.gst = terms(27);
    return v;
  };
  auto other = Store::open_with(dir.path() / "companies" / "acme.ledger", std::nullopt);
  ASSERT_TRUE(other) << other.error();
  ASSERT_TRUE((*other)->post_voucher(sale(day(2025, 8, 14)), "ravi"));
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("after a sale by another connection"));
  ASSERT_TRUE(store->post_voucher(sale(day(2025, 4, 10)), "asha"));
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("after a back-dated sale by the store"));
}

// The returns name the stock items the store keeps between statements: an
// item altered after a return was made (its HSN and rate) is named as it now
// stands in the next one, as the decoded reading names it.
TEST_F(ReturnReads, AnItemAlteredBetweenReturnsIsNamedAsItNowStands) {
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("before the alteration"));
  auto items = store->stock_items();
  ASSERT_TRUE(items) << items.error();
  auto it = std::ranges::find(*items, router, &core::inventory::StockItem::id);
  ASSERT_NE(it, items->end());
  auto input = it->input;
  ASSERT_NE(input.hsn, "85176290");
  input.hsn = "85176290";
  input.gst_rate = *core::Decimal::parse("12");
  ASSERT_TRUE(store->alter_stock_item(router, input, "asha"));
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("after the alteration"));
  auto year = store->report(Req::Gstr1{Period{day(2025, 4, 1), day(2026, 3, 31)}});
  ASSERT_TRUE(year) << year.error();
  EXPECT_NE(year->to_csv().find("85176290"), std::string::npos);
}

// A damaged body of an invoice fails the returns with the error of reading
// it through the JSON layer, or of the checks of a stored voucher; a body of
// another form that reads gives the same invoices.
TEST_F(ReturnReads, ADamagedBodyGivesTheErrorOfTheDecodedReading) {
  const auto path = dir.path() / "companies" / "acme.ledger";
  const std::string id = std::to_string(item_sale.value());
  const Period may{day(2025, 5, 1), day(2025, 5, 31)};
  std::string original;
  {
    auto db = raw_open(path);
    auto body = db.query_text("SELECT body FROM voucher_revisions WHERE voucher_id = " + id);
    ASSERT_TRUE(body && *body);
    original = **body;
  }
  auto as_built = tx([&](Conn& c) { return gst_invoices(c, may.from, may.to); });
  ASSERT_TRUE(as_built) << as_built.error();

  struct Case {
    std::string_view damage;
    std::string_view error;  // empty: the body still reads
  };
  const std::vector<Case> cases{
      {"'{'", "parse error"},
      {"json_set(body, '$.narration', 5)", "invalid type: integer `5`, expected a string"},
      {"json_set(body, '$.inventory[0].qty', 2)", "invalid type: integer `2`, expected decimal text"},
      {"json_set(body, '$.entries[1].amount', '-1000.005')", "line 2: "},
      {"json_set(body, '$.gst.place_of_supply', 99)", "state"},
      {"json_set(body, '$.id', 999)", "the body is of voucher 999"},
      {"json_set(body, '$.party', 9999)", "not found"},
      // Another form: keys with blanks between them.
      {"json(replace(body, ',\"', ', \"'))", ""},
  };
  for (const Case& k : cases) {
    {
      auto db = raw_open(path);
      ASSERT_TRUE(db.exec("DROP TRIGGER IF EXISTS revisions_no_update; UPDATE voucher_revisions SET body = " +
                          std::string(k.damage) + " WHERE voucher_id = " + id));
    }
    auto read = tx([&](Conn& c) { return gst_invoices(c, may.from, may.to); });
    auto gstr1 = store->report(Req::Gstr1{may});
    if (k.error.empty()) {
      ASSERT_TRUE(read) << k.damage << ": " << read.error();
      EXPECT_EQ(*read, *as_built) << k.damage;
    } else {
      ASSERT_FALSE(read) << k.damage;
      const std::string text = read.error().text();
      EXPECT_NE(text.find("corrupt row: voucher " + id + " revision 1: "), std::string::npos) << text;
      EXPECT_NE(text.find(k.error), std::string::npos) << text;
      // The error of reading the voucher alone (a broken reference is the
      // invoice's, not the body's), and the JSON layer's own message.
      auto decoded = tx([&](Conn& c) { return current(c, item_sale); });
      if (k.damage.find("party") == std::string_view::npos) {
        ASSERT_FALSE(decoded) << k.damage;
        EXPECT_EQ(read.error(), decoded.error());
      }
      auto body = raw_open(path).query_text("SELECT body FROM voucher_revisions WHERE voucher_id = " + id);
      ASSERT_TRUE(body && *body);
      if (auto full = core::json::read_text<Voucher>(**body); !full) {
        EXPECT_NE(text.find(full.error().message), std::string::npos) << text;
      }
      ASSERT_FALSE(gstr1) << k.damage;
      EXPECT_EQ(gstr1.error(), read.error());
    }
    auto db = raw_open(path);
    auto mend = db.prepare("UPDATE voucher_revisions SET body = ?1 WHERE voucher_id = ?2");
    ASSERT_TRUE(mend);
    ASSERT_TRUE(mend->bind(1, std::string_view(original)) && mend->bind(2, int64_t{item_sale.value()}) && mend->run());
  }
}

// A month of thousands of invoices, read with the decoding threads falling
// behind and its rows folded in pieces on several threads, gives the rows of
// the month's own summary, to every amount's places: the order of the
// invoice rows and the description of each HSN entry (its first line's)
// included. Four processors, whatever the machine.
TEST_F(ReturnReads, AMonthOfManyInvoicesFoldedInPiecesIsTheMonthsOwn) {
  core::set_usable_processors_for_test(4);
  struct Restore {
    ~Restore() { core::set_usable_processors_for_test(0); }
  } restore;
  auto other = core::inventory::StockItemInput::new_("Cable", ids.nos);
  other.hsn = "8544";
  other.gst_rate = dec("12");
  auto cable = store->create_stock_item(other, "admin");
  ASSERT_TRUE(cable) << cable.error();
  std::vector<VoucherDraft> batch;
  for (int i = 0; i < 5000; ++i) {
    const core::Date d = day(2025, 8, 1 + static_cast<unsigned>(i % 31));
    VoucherDraft v;
    if (i % 3 == 0) {
      // A line of either item to a registered buyer, the first line's item alternating.
      const bool routers_first = i % 2 == 1;
      v = draft(ids.sales_type, d,
                {entry(buyer, "2300"), entry(ids.sales, "-2000"), entry(cgst, "-150"), entry(sgst, "-150")},
                {line(routers_first ? router : *cable, ids.main, "1", "1000"),
                 line(routers_first ? *cable : router, ids.main, "1", "1000")},
                buyer);
      v.gst = terms(27);
    } else if (i % 3 == 1) {
      v = draft(ids.sales_type, d, {entry(far_buyer, "1062"), entry(ids.sales, "-900"), entry(igst, "-162")},
                {line(router, ids.main, "1", "900")}, far_buyer);
      v.gst = terms(29);
    } else if (i % 7 == 2) {
      v = draft(credit_note, d, {entry(ids.sales, "500"), entry(cgst, "45"), entry(sgst, "45"), entry(buyer, "-590")},
                {line(router, ids.main, "1", "500")}, buyer);
      v.gst = terms(27);
    } else {
      v = draft(ids.sales_type, d, {entry(consumer, "560"), entry(ids.sales, "-500"), entry(igst, "-60")},
                {line(*cable, ids.main, "1", "500")}, consumer);
      v.gst = terms(29);
    }
    batch.push_back(std::move(v));
  }
  auto posted = store->post_vouchers(batch, "asha");
  ASSERT_TRUE(posted) << posted.error();
  const Period august{day(2025, 8, 1), day(2025, 8, 31)};
  auto checked = tx([&](Conn& c) -> BooksResult<bool> {
    QV_TRY(groups, load_groups(c));
    QV_TRY(ledgers, load_ledgers(c));
    QV_TRY(items, load_items(c));
    QV_TRY(units, load_units(c));
    const KnownMasters known{groups, ledgers, items, std::span<const core::inventory::Unit>(units)};
    QV_TRY(rows, gstr1_rows_of_parts(c, company, known, std::vector<Period>{august}));
    QV_TRY(summary, gstr1_summary(c, company, known, august.from, august.to));
    const auto want = gst::returns::rows_of(summary);
    EXPECT_GT(want.b2b.size(), 1000u);
    EXPECT_EQ(rows.size(), 1u);
    if (rows.size() == 1) {
      EXPECT_EQ(rows[0], want);
      EXPECT_EQ(gstr1_rows_text(rows[0]), gstr1_rows_text(want));
    }
    return true;
  });
  ASSERT_TRUE(checked) << checked.error();
}

// ---- the GSTR-1 parts kept in the file -------------------------------------------

class KeptGstr1Parts : public ReturnReads {
 protected:
  std::filesystem::path path() const { return dir.path() / "companies" / "acme.ledger"; }

  // The store opened afresh: what it shows of a month it kept comes from the file.
  void reopen() {
    store.reset();
    auto s = Store::open_with(path(), std::nullopt);
    ASSERT_TRUE(s) << s.error();
    store = *s;
  }

  int64_t parts() { return testing::raw_int(path(), "SELECT COUNT(*) FROM gstr1_parts"); }

  VoucherDraft sale(core::Date d, core::LedgerId to, const char* gross = "1180") {
    auto v =
        draft(ids.sales_type, d, {entry(to, gross), entry(ids.sales, "-1000"), entry(cgst, "-90"), entry(sgst, "-90")},
              {line(router, ids.main, "2", "500")}, to);
    v.gst = terms(27);
    return v;
  }
};

// Every change that moves a month's return makes the month's kept part
// count no more: after each one, the store opened again shows GSTR-1 of
// every period as the invoices read afresh give it, while the months it
// did not touch still come from the file.
TEST_F(KeptGstr1Parts, FollowEveryChangeThatMovesAMonthsReturn) {
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("as built"));
  ASSERT_GT(parts(), 5);
  ASSERT_NO_FATAL_FAILURE(reopen());
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("from the file"));

  struct Change {
    std::string_view what;
    std::function<void()> make;
  };
  core::VoucherId by_hand;
  const std::vector<Change> changes{
      {"a sale posted by another connection",
       [&] {
         auto other = Store::open_with(path(), std::nullopt);
         ASSERT_TRUE(other) << other.error();
         ASSERT_TRUE((*other)->post_voucher(sale(day(2025, 8, 14), buyer), "ravi"));
       }},
      {"a back-dated sale",
       [&] { ASSERT_TRUE(store->post_voucher(sale(day(2025, 5, 2), far_buyer, "1180"), "asha")); }},
      {"a batch of two back-dated sales",
       [&] {
         ASSERT_TRUE(
             store->post_vouchers({sale(day(2025, 6, 3), buyer), sale(day(2025, 7, 9), far_buyer, "1180")}, "asha"));
       }},
      {"an alteration",
       [&] {
         auto v = store->voucher(item_sale);
         ASSERT_TRUE(v) << v.error();
         auto d = v->draft;
         d.entries = {entry(buyer, "1770.00"), entry(ids.sales, "-1500"), entry(cgst, "-135"), entry(sgst, "-135")};
         d.inventory = {line(router, ids.main, "3", "500")};
         ASSERT_TRUE(store->amend_voucher(item_sale, d, "asha"));
       }},
      {"a sale moved to another month",
       [&] {
         auto v = store->voucher(item_sale);
         ASSERT_TRUE(v) << v.error();
         auto d = v->draft;
         d.date = day(2025, 9, 30);
         ASSERT_TRUE(store->amend_voucher(item_sale, d, "asha"));
       }},
      {"a cancellation", [&] { ASSERT_TRUE(store->cancel_voucher(item_sale, "asha")); }},
      {"a party renamed",
       [&] {
         auto ls = store->ledgers();
         ASSERT_TRUE(ls) << ls.error();
         auto l = std::ranges::find(*ls, buyer, &core::ledger::Ledger::id);
         ASSERT_NE(l, ls->end());
         auto in = l->input;
         in.name = "Bharat Traders (Pune)";
         ASSERT_TRUE(store->alter_ledger(buyer, in, "asha"));
       }},
      {"an item's HSN",
       [&] {
         auto items = store->stock_items();
         ASSERT_TRUE(items) << items.error();
         auto it = std::ranges::find(*items, router, &core::inventory::StockItem::id);
         ASSERT_NE(it, items->end());
         auto in = it->input;
         in.hsn = "85176290";
         ASSERT_TRUE(store->alter_stock_item(router, in, "asha"));
       }},
      {"a unit's symbol, by another program",
       [&] {
         ASSERT_TRUE(raw_open(path()).exec(
             "UPDATE units SET symbol = 'Kgs', data = json_set(data, '$.symbol', 'Kgs') WHERE symbol = 'Nos'"));
       }},
      {"a sale numbered by hand",
       [&] {
         auto v = sale(day(2025, 6, 12), buyer);
         v.voucher_type = manual_sales();
         v.manual_number = "M-5";
         auto posted = store->post_voucher(v, "asha");
         ASSERT_TRUE(posted) << posted.error();
         by_hand = posted->id;
       }},
      {"a sale renumbered",
       [&] {
         auto v = store->voucher(by_hand);
         ASSERT_TRUE(v) << v.error();
         auto d = v->draft;
         d.manual_number = "M-1";
         ASSERT_TRUE(store->amend_voucher(by_hand, d, "asha"));
       }},
      {"a sale cancelled", [&] { ASSERT_TRUE(store->cancel_voucher(by_hand, "asha")); }},
      {"the sales' voucher type renamed, by another program",
       [&] {
         ASSERT_TRUE(raw_open(path()).exec("UPDATE voucher_types SET name = 'Sales Invoices' WHERE id = " +
                                           std::to_string(ids.sales_type.value())));
       }},
      {"the sales' numbering made manual, by another program",
       [&] {
         ASSERT_TRUE(raw_open(path()).exec(
             "UPDATE voucher_types SET numbering = json_set(numbering, '$.method', 'Manual') WHERE id = " +
             std::to_string(ids.sales_type.value())));
       }},
      {"the company's GST details",
       [&] {
         company.state = *core::tax_id::StateCode::new_(29);
         company.gstin = *core::tax_id::Gstin::parse("29ABCDE1234F1ZW");
         ASSERT_TRUE(store->alter_company(company, "asha"));
       }},
  };
  for (const Change& change : changes) {
    const int64_t before = parts();
    ASSERT_NO_FATAL_FAILURE(change.make()) << change.what;
    ASSERT_NO_FATAL_FAILURE(reopen());
    ASSERT_NO_FATAL_FAILURE(expect_as_decoded(change.what));
    EXPECT_GT(before, 0) << change.what;
  }
}

// The masters stamp the parts are checked against moves with every change of
// a master that was there when it was made, by the store or by another
// program, and with nothing else: not a master created since, not a posting,
// not a write that leaves the columns the invoices read as they were.
TEST_F(KeptGstr1Parts, TheMastersStampMovesWithEveryChangeOfAMasterThatWasThere) {
  auto stamp = [&] {
    auto s = tx([&](Conn& c) { return gstr1_masters_stamp(c); });
    EXPECT_TRUE(s) << s.error();
    EXPECT_TRUE(s && *s);
    return s && *s ? **s : std::string();
  };
  auto ledger = [&](core::LedgerId id) {
    auto ls = store->ledgers();
    EXPECT_TRUE(ls) << ls.error();
    auto l = std::ranges::find(*ls, id, &core::ledger::Ledger::id);
    EXPECT_NE(l, ls->end());
    return l->input;
  };
  auto item = [&] {
    auto items = store->stock_items();
    EXPECT_TRUE(items) << items.error();
    auto it = std::ranges::find(*items, router, &core::inventory::StockItem::id);
    EXPECT_NE(it, items->end());
    return it->input;
  };
  auto sql = [&](std::string text) { return [this, text] { ASSERT_TRUE(raw_open(path()).exec(text)) << text; }; };
  core::LedgerId spare;
  core::GroupId region;
  struct Case {
    std::string_view what;
    std::function<void()> change;
    bool moves;
  };
  const std::vector<Case> cases{
      {"a sale posted", [&] { ASSERT_TRUE(store->post_voucher(sale(day(2025, 8, 14), buyer), "ravi")); }, false},
      {"a party created", [&] { ASSERT_NE(party("New Customer", "Sundry Debtors", ""), core::LedgerId{}); }, false},
      {"an item created",
       [&] {
         ASSERT_TRUE(store->create_stock_item(core::inventory::StockItemInput::new_("Switch", ids.nos), "admin"));
       },
       false},
      {"a party's GSTIN",
       [&] {
         auto in = ledger(buyer);
         in.gstin = *core::tax_id::Gstin::parse("27AAACT2727Q1ZW");
         ASSERT_TRUE(store->alter_ledger(buyer, in, "asha"));
       },
       true},
      {"a party's state",
       [&] {
         auto in = ledger(consumer);
         in.state = core::tax_id::StateCode::new_(7).value();
         ASSERT_TRUE(store->alter_ledger(consumer, in, "asha"));
       },
       true},
      {"a party's name",
       [&] {
         auto in = ledger(far_buyer);
         in.name = "Karnataka Mart (Hubli)";
         ASSERT_TRUE(store->alter_ledger(far_buyer, in, "asha"));
       },
       true},
      {"the company's GSTIN and state",
       [&] {
         company.state = *core::tax_id::StateCode::new_(29);
         company.gstin = *core::tax_id::Gstin::parse("29ABCDE1234F1ZW");
         ASSERT_TRUE(store->alter_company(company, "asha"));
       },
       true},
      {"an item's HSN",
       [&] {
         auto in = item();
         in.hsn = "85176290";
         ASSERT_TRUE(store->alter_stock_item(router, in, "asha"));
       },
       true},
      {"an item's GST rate",
       [&] {
         auto in = item();
         in.gst_rate = dec("12");
         ASSERT_TRUE(store->alter_stock_item(router, in, "asha"));
       },
       true},
      {"a group renamed",
       [&] {
         ASSERT_TRUE(
             store->alter_group(region, core::group::GroupInput{"Debtors West", group("Sundry Debtors")}, "asha"));
       },
       true},
      {"a unit's definition, by another program",
       sql("UPDATE units SET data = json_set(data, '$.decimals', 2) WHERE symbol = 'Nos'"), true},
      {"a voucher type's base kind, by another program",
       sql("UPDATE voucher_types SET base = 'Sales' WHERE name = 'Credit Note'"), true},
      {"a ledger put in the place of another, by another program",
       sql("INSERT OR REPLACE INTO ledgers (id, name, group_id, opening, data)\n"
           "  SELECT id, name, group_id, opening, replace(data, 'Metal Works', 'Metal Works Ltd') FROM ledgers\n"
           "  WHERE name = 'Metal Works'"),
       true},
      {"a ledger written again as it was, by another program", sql("UPDATE ledgers SET data = data, opening = opening"),
       false},
      {"a voucher type renamed, by another program",
       sql("UPDATE voucher_types SET name = 'Debit Notes' WHERE name = 'Debit Note'"), true},
      {"a voucher type's numbering, by another program",
       sql("UPDATE voucher_types SET numbering = json_set(numbering, '$.method', 'Manual') WHERE name = 'Sales'"),
       true},
      {"a voucher type written again as it was, by another program",
       sql("UPDATE voucher_types SET name = name, numbering = numbering"), false},
      {"a ledger deleted", [&] { ASSERT_TRUE(store->delete_ledger(spare, "asha")); }, true},
  };
  spare = party("Spare Party", "Sundry Debtors", "");
  auto made = store->create_group(core::group::GroupInput{"Debtors North", group("Sundry Debtors")}, "admin");
  ASSERT_TRUE(made) << made.error();
  region = *made;
  for (const Case& k : cases) {
    ASSERT_NO_FATAL_FAILURE(reopen());
    const std::string before = stamp();
    ASSERT_NO_FATAL_FAILURE(k.change()) << k.what;
    ASSERT_NO_FATAL_FAILURE(reopen());
    const std::string after = stamp();
    if (k.moves) EXPECT_NE(after, before) << k.what;
    else EXPECT_EQ(after, before) << k.what;
  }
}

// A kept part is what the report shows after opening (also past masters
// created since, which it does not name), so `verify` compares every part
// kept with the current masters against the invoices built again:
// a damaged one is listed (dated its first day), one that does not read too;
// Rebuild Balances empties the table, and the next report builds them again.
TEST_F(KeptGstr1Parts, VerifyFindsADamagedPartAndRebuildBalancesMendsIt) {
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("as built"));
  auto clean = store->verify();
  ASSERT_TRUE(clean) << clean.error();
  EXPECT_TRUE(clean->empty());

  const Period may{day(2025, 5, 1), day(2025, 5, 31)};
  auto shown = store->report(Req::Gstr1{may});
  ASSERT_TRUE(shown) << shown.error();
  ASSERT_NE(shown->to_csv().find("Bharat Traders"), std::string::npos);
  ASSERT_TRUE(raw_open(path()).exec(
      "UPDATE gstr1_parts SET data = replace(data, 'Bharat Traders', 'Bharat Tradars') WHERE from_date = '2025-05-01'"
      " AND to_date = '2025-05-31'"));
  ASSERT_TRUE(raw_open(path()).exec("UPDATE gstr1_parts SET data = 'gstr1-rows 1' WHERE from_date = '2025-07-01'"));
  // A party and an item created since name no kept invoice: the parts still count.
  ASSERT_NE(party("New Customer", "Sundry Debtors", ""), core::LedgerId{});
  ASSERT_TRUE(store->create_stock_item(core::inventory::StockItemInput::new_("Switch", ids.nos), "admin"));
  ASSERT_NO_FATAL_FAILURE(reopen());
  auto damaged = store->report(Req::Gstr1{may});
  ASSERT_TRUE(damaged) << damaged.error();
  EXPECT_NE(damaged->to_csv().find("Bharat Tradars"), std::string::npos) << "the report reads the kept part";

  auto found = store->verify();
  ASSERT_TRUE(found) << found.error();
  std::vector<std::pair<core::Date, std::string>> named;
  for (const auto& m : *found) {
    EXPECT_EQ(m.ledger, core::LedgerId{0});
    named.emplace_back(m.date, m.what);
  }
  std::ranges::sort(named);
  EXPECT_EQ(named, (std::vector<std::pair<core::Date, std::string>>{
                       {day(2025, 5, 1), "kept GSTR-1 of May 2025 differs from its vouchers"},
                       {day(2025, 7, 1), "kept GSTR-1 of July 2025 does not read"}}));
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ(found->front().materialized, found->front().recomputed);  // one invoice row either way

  // Data Verification names them on a row of their own, not as ledger balances.
  auto check = [&](std::string_view label) {
    auto m = store->report(Req::DataCheck{});
    EXPECT_TRUE(m) << m.error();
    if (m)
      for (const auto& r : m->rows)
        if (r.label == label) return r.cells[0].text() + " " + r.cells[1].text();
    return std::string("no row ") + std::string(label);
  };
  EXPECT_EQ(check("Kept GSTR-1 months match the vouchers"),
            "PROBLEM 2 kept month(s) differ (kept GSTR-1 of May 2025 differs from its vouchers; kept GSTR-1 of July "
            "2025 does not read); run Rebuild Balances");
  EXPECT_EQ(check("Ledger balances match the journal"), "OK match");

  auto wrong = store->rebuild_balances("admin");
  ASSERT_TRUE(wrong) << wrong.error();
  EXPECT_EQ(*wrong, 2u);
  EXPECT_EQ(parts(), 0);
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("after the rebuild"));
  auto after = store->verify();
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->empty());
  EXPECT_EQ(check("Kept GSTR-1 months match the vouchers"), "OK match");
}

// A kept part whose documents issued are damaged (a series' counts or an
// edge) while its invoices' rows are right is named by `verify`, shown as
// kept until then, and mended by Rebuild Balances.
TEST_F(KeptGstr1Parts, ADamagedDocumentsPartIsNamedByVerifyAndMendedByRebuildBalances) {
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("as built"));
  const std::string part_sql = "SELECT data FROM gstr1_parts WHERE from_date = '2025-05-01' AND to_date = '2025-05-31'";
  auto kept = gstr1_rows_from_text(testing::raw_text(path(), part_sql));
  ASSERT_TRUE(kept);
  ASSERT_FALSE(kept->docs.empty());
  auto damaged = *kept;
  damaged.docs.front().cancelled += 1;
  damaged.docs.front().last.number = "S/999";
  auto quoted = [](std::string text) {
    for (std::size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2))
      text.insert(at, 1, '\'');
    return "'" + text + "'";
  };
  ASSERT_TRUE(raw_open(path()).exec("UPDATE gstr1_parts SET data = " + quoted(gstr1_rows_text(damaged)) +
                                    " WHERE from_date = '2025-05-01' AND to_date = '2025-05-31'"));
  ASSERT_NO_FATAL_FAILURE(reopen());
  const Period may{day(2025, 5, 1), day(2025, 5, 31)};
  auto shown = store->report(Req::Gstr1{may});
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(*shown, gst::returns::gstr1_report(company, may.from, may.to, damaged)) << "the report reads the kept part";

  auto found = store->verify();
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().ledger, core::LedgerId{0});
  EXPECT_EQ(found->front().date, may.from);
  auto mended = store->rebuild_balances("admin");
  ASSERT_TRUE(mended) << mended.error();
  EXPECT_EQ(*mended, 1u);
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("after the rebuild"));
  EXPECT_EQ(gstr1_rows_from_text(testing::raw_text(path(), part_sql)), kept);
  auto after = store->verify();
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->empty());
}

// The masters' change count set back by hand makes a part built before a
// change look current: `verify` names that part (its rows differ from those
// built with the masters now), and Rebuild Balances empties the parts and
// starts the count afresh. A count whose row is gone is made again at
// opening, the parts emptied.
TEST_F(KeptGstr1Parts, ACountSetBackIsNamedByVerifyAndMendedByRebuildBalances) {
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("as built"));
  const std::string count_sql = "SELECT changes FROM gstr1_masters WHERE id = 1";
  const int64_t before = testing::raw_int(path(), count_sql);
  auto ls = store->ledgers();
  ASSERT_TRUE(ls) << ls.error();
  auto l = std::ranges::find(*ls, buyer, &core::ledger::Ledger::id);
  ASSERT_NE(l, ls->end());
  auto in = l->input;
  in.name = "Bharat Traders (Pune)";
  ASSERT_TRUE(store->alter_ledger(buyer, in, "asha"));
  ASSERT_NE(testing::raw_int(path(), count_sql), before);
  ASSERT_TRUE(raw_open(path()).exec("UPDATE gstr1_masters SET changes = " + std::to_string(before)));
  ASSERT_NO_FATAL_FAILURE(reopen());
  auto stale = store->report(Req::Gstr1{Period{day(2025, 5, 1), day(2025, 5, 31)}});
  ASSERT_TRUE(stale) << stale.error();
  EXPECT_EQ(stale->to_csv().find("Bharat Traders (Pune)"), std::string::npos) << "the kept part counts again";

  auto found = store->verify();
  ASSERT_TRUE(found) << found.error();
  ASSERT_FALSE(found->empty());
  for (const auto& m : *found) {
    EXPECT_EQ(m.ledger, core::LedgerId{0});
    EXPECT_EQ(testing::raw_int(path(), "SELECT COUNT(*) FROM gstr1_parts WHERE from_date = '" + m.date.iso() + "'"), 1)
        << m.date.iso();
  }
  auto wrong = store->rebuild_balances("admin");
  ASSERT_TRUE(wrong) << wrong.error();
  EXPECT_EQ(*wrong, found->size());
  EXPECT_EQ(parts(), 0);
  EXPECT_NE(testing::raw_int(path(), count_sql), before);
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("after the rebuild"));
  auto after = store->verify();
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->empty());

  ASSERT_GT(parts(), 0);
  ASSERT_TRUE(raw_open(path()).exec("DELETE FROM gstr1_masters"));
  ASSERT_NO_FATAL_FAILURE(reopen());
  EXPECT_EQ(parts(), 0);
  EXPECT_EQ(testing::raw_int(path(), "SELECT COUNT(*) FROM gstr1_masters"), 1);
  ASSERT_NO_FATAL_FAILURE(expect_as_decoded("with the count made again"));
}

// The table's text form gives back the rows it was made of, every amount
// with its places; a text cut short, with a field longer than the text, a
// count beyond it, an unknown state or another form does not read.
TEST_F(KeptGstr1Parts, TheTextFormGivesBackItsRowsAndRefusesDamage) {
  auto invoices = tx([&](Conn& c) { return gst_invoices(c, day(2025, 4, 1), day(2026, 3, 31)); });
  ASSERT_TRUE(invoices) << invoices.error();
  auto rows = gst::returns::rows_of(gst::returns::gstr1(company, *invoices));
  ASSERT_FALSE(rows.b2b.empty());
  ASSERT_FALSE(rows.b2cl.empty());
  ASSERT_FALSE(rows.cdnr.empty());
  ASSERT_FALSE(rows.hsn_b2b.empty());
  rows.hsn_b2c.emplace(
      gst::returns::HsnKey{"9983", "OTH", dec("18")},
      gst::returns::HsnEntry{"Service", dec("0"), gst::returns::Tax{dec("5"), dec("0.45"), dec("0.45"), dec("0")}});
  rows.cdnur.push_back(
      gst::returns::InvoiceRow{"CN/9", gst::returns::Tax{dec("-10"), dec("0"), dec("0"), dec("-1.8")}});
  // Labels with separators of the form in them, and amounts of odd places.
  rows.b2b.front().label = "12:x|3:\n\u00b7";
  rows.b2b.front().tax.cgst = dec("90.000");
  rows.nil.emplace(gst::returns::NilKey{true, false}, gst::returns::NilSums{dec("-5.5"), dec("0"), dec("7.25")});
  // The documents issued: a series by sequence number and one by date.
  auto issued = tx([&](Conn& c) -> BooksResult<std::vector<gst::returns::Issued>> {
    QV_TRY(groups, load_groups(c));
    return issued_documents(c, groups, day(2025, 4, 1), day(2026, 3, 31));
  });
  ASSERT_TRUE(issued) << issued.error();
  rows.docs = gst::returns::doc_edges(*issued);
  ASSERT_FALSE(rows.docs.empty());
  ASSERT_TRUE(rows.docs.front().by_seq);
  rows.docs.push_back(gst::returns::DocEdges{
      5, "Notes: 3:x", 4, 1, false, {"N-1", std::nullopt, day(2025, 4, 2), 7}, {"N-9", 4, day(2026, 3, 1), 2}, {}, {}});
  const std::string text = gstr1_rows_text(rows);
  auto back = gstr1_rows_from_text(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, rows);
  EXPECT_EQ(gstr1_rows_text(*back), text);  // the places too
  EXPECT_EQ(back->b2b.front().tax.cgst.to_string(), "90.000");

  const std::string state = "1:0" + std::string("2:27");
  ASSERT_NE(text.find(state), std::string::npos);
  std::string bad_state = text;
  bad_state.replace(bad_state.find(state), state.size(), "1:02:99");
  const std::vector<std::pair<std::string_view, std::string>> damaged{
      {"cut short", text.substr(0, text.size() - 3)},
      {"a field past the end", text.substr(0, text.size() - 6) + "999:ab"},
      {"a count beyond the text", "12:gstr1-rows 39:999999999"},
      {"an unknown state", bad_state},
      {"another form", "12:gstr1-rows 1" + text.substr(15)},
      {"text after the rows", text + "1:x"},
      {"an amount of another form", "12:gstr1-rows 31:11:x4:1e+24:1.004:1.004:1.00"},
      {"the form before the documents issued", "12:gstr1-rows 2" + text.substr(15, text.rfind("1:5") - 15)},
      {"empty", ""},
  };
  for (const auto& [what, bad] : damaged) EXPECT_FALSE(gstr1_rows_from_text(bad)) << what;
}

}  // namespace
}  // namespace storage
