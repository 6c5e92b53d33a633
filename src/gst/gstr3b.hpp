#pragma once
// GSTR-3B, the periodic summary return: the figures of its tables 3.1, 3.2,
// 4 and 5 summed from the period's return invoices (`gstr3b`), the report of
// those figures (`gstr3b_report`) and the portal's JSON document of them
// (`gstr3b_json`).
//
//   Gstr3b s = gstr3b(company, invoices);          // credit and debit notes subtract
//   ReportModel m = gstr3b_report(company, from, to, s);
//   core::json::Json doc = gstr3b_json(company, from, to, s);
//
// Every figure is an exact sum of the lines' own tax figures; rates play no
// part. Only the portal document rounds, when it writes a number.
// Everything here is a pure function.

#include <map>
#include <span>
#include <string_view>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/json.hpp"
#include "core/tax_id.hpp"
#include "engine/report_model.hpp"
#include "gst/compute.hpp"
#include "gst/returns.hpp"

namespace gst::returns {

// Inter-state taxable sales to buyers without a GSTIN into one state.
struct UnregisteredSupply {
  core::Decimal taxable;
  core::Decimal igst;
  friend bool operator==(const UnregisteredSupply&, const UnregisteredSupply&) = default;
};

// The GSTR-3B figures of a period, in rupees, every one starting at zero.
struct Gstr3b {
  // 3.1 (a): taxable lines of sales less credit notes; of a reverse-charge
  // sale (the buyer pays the tax) only the taxable value.
  Tax outward = compute::zero_tax();
  core::Decimal outward_nil_exempt = core::Decimal(0, 2);  // 3.1 (c): exempt and nil-rated sales lines
  Tax inward_reverse_charge = compute::zero_tax();         // 3.1 (d): taxable reverse-charge purchases
  core::Decimal outward_non_gst = core::Decimal(0, 2);     // 3.1 (e): non-GST sales lines
  // 3.2: by place of supply in ascending code order; an entry exists only for
  // a state that received a line (and stays even when credit notes zero it).
  std::map<core::tax_id::StateCode, UnregisteredSupply> unregistered;
  Tax itc_reverse_charge = compute::zero_tax();             // 4 (A)(3): taxes only, `taxable` stays 0
  Tax itc_other = compute::zero_tax();                      // 4 (A)(5): taxes only, `taxable` stays 0
  core::Decimal inward_exempt_inter = core::Decimal(0, 2);  // 5: exempt, nil and composition purchases
  core::Decimal inward_exempt_intra = core::Decimal(0, 2);
  core::Decimal inward_non_gst_inter = core::Decimal(0, 2);  // 5: non-GST purchases
  core::Decimal inward_non_gst_intra = core::Decimal(0, 2);

  // 4 (C): itc_reverse_charge + itc_other, field by field.
  Tax net_itc() const { return itc_reverse_charge + itc_other; }

  friend bool operator==(const Gstr3b&, const Gstr3b&) = default;
};

// Sums the invoices: Sales, Credit Notes and Debit Notes that raise a sale
// are outward, Purchases and the other Debit Notes inward, credit notes on
// sales and debit notes on purchases with a minus sign; any other kind is
// skipped.
// Intra-state means the place of supply equals the company's state.
Gstr3b gstr3b(const core::company::Company& company, std::span<const Invoice> invoices);

// The report "GSTR-3B": columns Particulars, Taxable, IGST, CGST, SGST; the
// rows of tables 3.1, 3.2, 4 and 5 and a last row with the tax payable per
// head (output and reverse-charge tax less the net ITC; may be negative).
engine::reports::ReportModel gstr3b_report(const core::company::Company& company, core::Date from, core::Date to,
                                           const Gstr3b& sums);

// The portal document: "gstin", "ret_period", "sup_details" ("osup_zero"
// with "txval", "iamt" and "csamt" only), "eco_dtls" ("eco_sup" and
// "eco_reg_sup", zeros), "inter_sup", "itc_elg", "inward_sup", every key
// always written. Only `to` is written
// (as "ret_period", "%m%Y"); `from` is accepted and not used.
core::json::Json gstr3b_json(const core::company::Company& company, core::Date from, core::Date to, const Gstr3b& sums);

// {"txval", "iamt", "camt", "samt", "csamt": 0.0} of a Tax.
core::json::Json tax_json(const Tax& tax);

// {"ty": type, "iamt", "camt", "samt", "csamt": 0.0} of a Tax (its taxable value is not written).
core::json::Json itc_json(std::string_view type, const Tax& tax);

}  // namespace gst::returns
