// The printing benchmark: a Day Book of 10,000 rows laid out as a report PDF
// (target: under one second) and a three-copy invoice of 200 item lines
// (target: under 100 ms), both from records held in memory.
//
//   build-bench/bench/quorvantis-print-bench

#include <benchmark/benchmark.h>

#include <string>

#include "core/decimal.hpp"
#include "engine/report_model.hpp"
#include "print/doc.hpp"
#include "print/doc_layout.hpp"
#include "print/report_layout.hpp"

namespace {

using core::Decimal;
using engine::reports::Cell;
using engine::reports::Drill;
using engine::reports::ReportModel;
using engine::reports::Row;
using engine::reports::RowKind;

// Builds fixed records in memory and times only their rendering to PDF. Each benchmark calls its
// builder once before the loop, then renders the same const record on each pass, so the cost of
// making the data stays out of the figures. The records depend only on the row or line index,
// which keeps runs comparable.
ReportModel day_book(int rows) {
  ReportModel m{"Day Book",
                "Acme Traders \u00B7 1-Apr-2026 to 31-Mar-2027",
                {"Date", "Particulars", "Vch Type", "Vch No.", "Debit", "Credit"},
                {}};
  const char* kinds[] = {"Sales", "Purchase", "Payment", "Receipt"};
  for (int i = 0; i < rows; ++i) {
    // The second argument is the number of decimal places: row 5 holds 100000 + 685 = 100685,
    // which is 1,006.85.
    const Cell amount = Cell::amount(Decimal(100000 + 137 * i, 2));
    // Days wrap after 28, so the dates stay valid but do not ascend through the list. Odd rows
    // fill Debit and even rows Credit, which puts Purchase and Receipt in Debit, Sales and Payment
    // in Credit.
    m.rows.push_back(Row{
        0,
        std::to_string(1 + i % 28) + "-Apr-2026",
        {Cell::of_text("Customer number " + std::to_string(i % 500)), Cell::of_text(kinds[i % 4]),
         Cell::of_text("S/" + std::to_string(i + 1)), i % 2 ? amount : Cell::empty(), i % 2 ? Cell::empty() : amount},
        Drill::voucher(core::VoucherId(i + 1)),
        RowKind::Normal});
  }
  return m;
}

print::doc::Doc invoice(int lines) {
  print::doc::Doc d;
  d.title = "Tax Invoice";
  d.number = "S/0042";
  d.date = "5-Apr-2026";
  d.seller = {"Acme Traders Pvt Ltd", {"12 Market Road", "Pune", "411005"}, "27AAPFU0939F1ZV", "Maharashtra"};
  d.buyer = print::doc::Party{"Bharat Traders", {"4 Station Road", "Nashik"}, "27AABCB1234C1ZE", "Maharashtra"};
  d.details = {{"Place of supply", "Maharashtra (27)"}, {"Reverse charge", "No"}};
  for (int i = 0; i < lines; ++i)
    d.lines.push_back({"Widget of a rather long description, model " + std::to_string(i), "8471", "12 Nos", "1,250.00",
                       "2.5%", Decimal(1462500, 2)});
  // These sums are constants that fit 200 lines only: 12 x 1,250.00 less 2.5% is 14,625.00 a line,
  // so 2,925,000.00 in all, plus twice 263,250.00 tax gives the 3,451,500.00 total. Another line
  // count needs new figures here and below.
  d.totals = {{"Taxable value", Decimal(292500000, 2)}, {"CGST", Decimal(26325000, 2)}, {"SGST", Decimal(26325000, 2)}};
  d.tax_summary = {{"8471", Decimal(18, 0), {Decimal(292500000, 2), Decimal(26325000, 2), Decimal(26325000, 2), {}}}};
  d.total = Decimal(345150000, 2);
  d.terms = {"Goods once sold will not be taken back.", "Subject to Pune jurisdiction."};
  d.bank_details = "HDFC Bank, A/c 50200012345678, IFSC HDFC0000123";
  d.is_invoice = true;
  d.copies = 3;
  return d;
}

void BM_DayBook10000(benchmark::State& state) {
  const ReportModel m = day_book(10000);
  for (auto _ : state) {
    std::string pdf = print::render::report_pdf(m, "Acme Traders");
    benchmark::DoNotOptimize(pdf);
  }
}
BENCHMARK(BM_DayBook10000)->Unit(benchmark::kMillisecond);

void BM_Invoice200LinesThreeCopies(benchmark::State& state) {
  const print::doc::Doc d = invoice(200);
  for (auto _ : state) {
    std::string pdf = print::render::doc_pdf(d);
    // Keeps the compiler from discarding a PDF that nothing reads.
    benchmark::DoNotOptimize(pdf);
  }
}
BENCHMARK(BM_Invoice200LinesThreeCopies)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
