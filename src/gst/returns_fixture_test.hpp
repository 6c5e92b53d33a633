#pragma once
// The shared fixture of the GSTR-1 and GSTR-3B tests: builders of return
// invoices, parties and lines from text amounts, a company in Maharashtra,
// the row shape of a report model, and the invoices of one period.
//
//   using namespace gst::returns::fixtures;
//   const Gstr1 s = gstr1(company(), fixture());
//   EXPECT_EQ(kinds(model), "H0 N1* T0");

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/ledger.hpp"
#include "core/tax_id.hpp"
#include "core/taxes.hpp"
#include "core/voucher_kind.hpp"
#include "engine/report_model.hpp"
#include "gst/returns.hpp"

namespace gst::returns::fixtures {

using core::Decimal;
using core::taxes::GstNature;
using core::voucher::BaseKind;
using engine::reports::ReportModel;
using engine::reports::RowKind;

inline Decimal D(const char* s) { return Decimal::parse(s).value(); }
inline core::tax_id::StateCode state(uint8_t n) { return core::tax_id::StateCode::new_(n).value(); }
inline core::Date date(int y, unsigned m, unsigned d) { return core::Date::from_ymd(y, m, d).value(); }
inline Tax tax(const char* taxable, const char* cgst, const char* sgst, const char* igst) {
  return Tax{D(taxable), D(cgst), D(sgst), D(igst)};
}

// A company in Maharashtra (27).
inline core::company::Company company() {
  auto c = core::company::Company::new_("Acme Traders", state(27), 2026);
  c.gstin = core::tax_id::Gstin::parse("27AAPFU0939F1ZV").value();
  return c;
}

inline Party party(std::string name, std::optional<std::string> gstin,
                   core::ledger::GstRegistration reg = core::ledger::GstRegistration::Regular) {
  return Party{std::move(name), "", "", std::move(gstin), std::nullopt, reg};
}

inline Line line(std::string desc, std::string hsn, std::string uqc, const char* qty, const char* rate,
                 GstNature nature, Tax t) {
  return Line{std::move(desc), std::move(hsn), std::move(uqc), D(qty), Decimal(), Decimal(), D(rate), nature, t};
}

inline Invoice invoice(BaseKind kind, std::string number, core::Date d, std::optional<Party> p, uint8_t pos,
                       std::vector<Line> lines, bool reverse_charge = false) {
  return Invoice{kind,
                 std::move(number),
                 d,
                 std::move(p),
                 core::taxes::VoucherGst{state(pos), reverse_charge, false},
                 std::move(lines)};
}

// A taxable sale of one line at 18 % (IGST when inter-state, else CGST and SGST).
inline Invoice sale(BaseKind kind, std::string number, std::optional<Party> p, uint8_t pos, Tax t,
                    const char* rate = "18", std::string hsn = "8471", std::string uqc = "NOS") {
  return invoice(kind, std::move(number), date(2026, 4, 5), std::move(p), pos,
                 {line("Widget", std::move(hsn), std::move(uqc), "1", rate, GstNature::Taxable, t)});
}

inline std::string kinds(const ReportModel& m) {
  std::string s;
  for (const auto& r : m.rows) {
    if (!s.empty()) s += ' ';
    s += r.kind == RowKind::Group ? 'G' : r.kind == RowKind::Normal ? 'N' : r.kind == RowKind::Heading ? 'H' : 'T';
    s += std::to_string(r.depth);
    if (r.drill) s += '*';
  }
  return s;
}

// The period's invoices: a registered sale with an exempt line, inter-state
// sales to unregistered buyers into Karnataka (29) above and Delhi (7) exactly at
// the B2C large threshold, a credit note to the registered buyer, a
// reverse-charge purchase from an unregistered supplier and an inter-state
// purchase from a registered one (purchases are not part of GSTR-1).
inline std::vector<Invoice> fixture() {
  const Party bharat = party("Bharat Traders", "27AABCB1234C1ZE");
  return {
      invoice(BaseKind::Sales, "S/1", date(2026, 4, 5), bharat, 27,
              {line("Widget", "8471", "NOS", "2", "18", GstNature::Taxable, tax("1000.00", "90.00", "90.00", "0.00")),
               line("Rice", "1006", "KGS", "10", "0", GstNature::Exempt, tax("500.00", "0.00", "0.00", "0.00"))}),
      invoice(BaseKind::Sales, "S/2", date(2026, 4, 8),
              party("Ravi Kumar", std::nullopt, core::ledger::GstRegistration::Unregistered), 29,
              {line("Widget", "8471", "NOS", "200", "18.00", GstNature::Taxable,
                    tax("100000.00", "0.00", "0.00", "18000.00"))}),
      invoice(BaseKind::Sales, "S/3", date(2026, 4, 10),
              party("Neha Stores", std::nullopt, core::ledger::GstRegistration::Consumer), 7,
              {line("Widget", "8471", "NOS", "100", "18", GstNature::Taxable,
                    tax("84745.76", "0.00", "0.00", "15254.24"))}),
      invoice(BaseKind::CreditNote, "CN/1", date(2026, 4, 12), bharat, 27,
              {line("Widget", "8471", "NOS", "1", "18", GstNature::Taxable, tax("200.00", "18.00", "18.00", "0.00"))}),
      invoice(
          BaseKind::Purchase, "P/1", date(2026, 4, 15),
          party("Legal Associates", std::nullopt, core::ledger::GstRegistration::Unregistered), 27,
          {line("Legal Fees", "", "OTH", "0", "18", GstNature::Taxable, tax("5000.00", "450.00", "450.00", "0.00"))},
          /*reverse_charge=*/true),
      invoice(
          BaseKind::Purchase, "P/2", date(2026, 4, 20), party("Gujarat Supplies", "24AAGCS5678D1Z8"), 24,
          {line("Widget", "8471", "NOS", "10", "12", GstNature::Taxable, tax("2000.00", "0.00", "0.00", "240.00"))}),
  };
}

}  // namespace gst::returns::fixtures
