/*
 * Sorts invoice lines into the running totals of a GST return, then renders those totals either as
 * a printable table or as a JSON document. The first step walks the invoices once and fills a
 * Gstr3b value; the report and JSON builders take that value and never look at an invoice, so both
 * outputs agree on which line counts where. The net credit comes from net_itc() on the sums at the
 * time of rendering, so the totals must be complete before either builder runs.
 */
#include "gst/gstr3b.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/voucher_kind.hpp"
#include "engine/report_input.hpp"

namespace gst::returns {

namespace {

using core::Decimal;
using core::json::Json;
using core::ledger::GstRegistration;
using core::taxes::GstNature;
using core::voucher::BaseKind;
using engine::reports::Cell;
using engine::reports::ReportModel;
using engine::reports::Row;
using engine::reports::RowKind;

// Adds `d`, or subtracts it for a note.
void accumulate(Decimal& into, const Decimal& d, bool negative) { into = core::exact_add(into, negative ? -d : d); }

// Same sign rule as the Decimal overload, applied to the taxable value and the three taxes
// together, so callers pass one flag whichever kind of total they feed.
void accumulate(Tax& into, const Tax& t, bool negative) {
  if (negative) into -= t;
  else into += t;
}

// The three taxes of `t` with a zero taxable value.
Tax taxes_only(const Tax& t) { return Tax{zero(), t.cgst, t.sgst, t.igst}; }

// ---- report rows ----------------------------------------------------------------

Cell amount(const Decimal& d) { return Cell::amount(d); }

// The cells exclude the label, so each row needs four of them to line up under the five column
// titles of the report.
Row row(RowKind kind, uint8_t depth, std::string label, std::vector<Cell> cells) {
  return Row{depth, std::move(label), std::move(cells), std::nullopt, kind};
}

// Headings carry four zero amounts rather than no cells, which keeps their width equal to that of
// the other rows.
Row heading(std::string label) {
  return row(RowKind::Heading, 0, std::move(label), {amount(zero()), amount(zero()), amount(zero()), amount(zero())});
}

// Taxable, IGST, CGST, SGST.
Row tax_row(std::string label, const Tax& t) {
  // Tax is initialised in the order taxable, CGST, SGST, IGST, whereas the table shows IGST first;
  // picking the fields by name keeps the two orders apart.
  return row(RowKind::Normal, 1, std::move(label), {amount(t.taxable), amount(t.igst), amount(t.cgst), amount(t.sgst)});
}

// For totals kept as a bare taxable value; the tax columns are filled with zeros.
Row value_row(std::string label, const Decimal& taxable) {
  return row(RowKind::Normal, 1, std::move(label), {amount(taxable), amount(zero()), amount(zero()), amount(zero())});
}

}  // namespace

// Each invoice is first judged outward or inward, then each of its lines goes to a total by its
// nature. No date is tested here, so the span must already be limited to the period wanted. Notes
// subtract without any floor: a sale of 1000 and a credit note of 200 leave 800, while a credit
// note alone leaves -200.
Gstr3b gstr3b(const core::company::Company& company, std::span<const Invoice> invoices) {
  Gstr3b s;
  for (const Invoice& inv : invoices) {
    bool outward = false;
    switch (inv.kind) {
      case BaseKind::Sales:
      case BaseKind::CreditNote:
        outward = true;
        break;
      case BaseKind::Purchase:
        break;
      case BaseKind::DebitNote:
        outward = inv.raises_sale;  // a sale raised adds to the outward supplies
        break;
      default:
        // Inside the switch this continues the invoice loop, so vouchers of other kinds add to no
        // total.
        continue;
    }
    // The notes that subtract: credit notes on sales, debit notes on purchases.
    const bool note = inv.kind == BaseKind::CreditNote || (inv.kind == BaseKind::DebitNote && !inv.raises_sale);
    // The place of supply is compared with the company's own state for purchases as well as sales.
    const bool intra = inv.terms.place_of_supply == company.state;
    // An invoice without a party is treated like one whose party has no GSTIN.
    const bool with_gstin = inv.party && inv.party->gstin;

    if (outward) {
      for (const Line& l : inv.lines) {
        switch (l.nature) {
          case GstNature::Taxable: {
            // On a reverse-charge sale the buyer pays the tax: its taxable
            // value is an outward supply, its tax is not the company's.
            const Tax own = inv.terms.reverse_charge ? Tax{l.tax.taxable, zero(), zero(), zero()} : l.tax;
            accumulate(s.outward, own, note);
            // These sums are a breakdown by place of supply of amounts already added to the
            // outward total, not an addition to it. They take the adjusted tax, so a
            // reverse-charge sale adds its taxable value here but no IGST.
            if (!intra && !with_gstin) {
              // try_emplace leaves an existing entry alone, so the zeros apply only to the first
              // line seen for a state and later lines add to it.
              auto [it, fresh] =
                  s.unregistered.try_emplace(inv.terms.place_of_supply, UnregisteredSupply{zero(), zero()});
              accumulate(it->second.taxable, own.taxable, note);
              accumulate(it->second.igst, own.igst, note);
            }
            break;
          }
          case GstNature::Exempt:
          case GstNature::NilRated:
            accumulate(s.outward_nil_exempt, l.tax.taxable, note);
            break;
          case GstNature::NonGst:
            accumulate(s.outward_non_gst, l.tax.taxable, note);
            break;
        }
      }
      // Ends the outward case; without it a sale would also run through the purchase rules below.
      continue;
    }

    const bool composition = inv.party && inv.party->registration == GstRegistration::Composition;
    for (const Line& l : inv.lines) {
      // The order of these tests matters. Non-GST goes first so that a composition supplier's
      // non-GST lines stay in their own total, and composition is tested before reverse charge, so
      // a taxable line from such a supplier counts as exempt and yields neither liability nor
      // credit.
      if (l.nature == GstNature::NonGst) {
        accumulate(intra ? s.inward_non_gst_intra : s.inward_non_gst_inter, l.tax.taxable, note);
      } else if (l.nature != GstNature::Taxable || composition) {
        accumulate(intra ? s.inward_exempt_intra : s.inward_exempt_inter, l.tax.taxable, note);
      } else if (inv.terms.reverse_charge) {
        // One line feeds both a liability and a credit: 1000 with IGST 180 adds 1000 and 180 to
        // the inward supplies, but only the 180 to the credit.
        accumulate(s.inward_reverse_charge, l.tax, note);
        accumulate(s.itc_reverse_charge, taxes_only(l.tax), note);
      } else if (with_gstin) {
        accumulate(s.itc_other, taxes_only(l.tax), note);
      }
      // A taxable purchase without reverse charge from a party without a
      // GSTIN (or without a party) gives no credit and counts nowhere.
    }
  }
  return s;
}

// The dates serve only the subtitle; the sums are shown as they were gathered.
ReportModel gstr3b_report(const core::company::Company& company, core::Date from, core::Date to, const Gstr3b& sums) {
  ReportModel m{"GSTR-3B",
                engine::reports::period_subtitle(company.name, from, to),
                {"Particulars", "Taxable", "IGST", "CGST", "SGST"},
                {}};
  auto& rows = m.rows;

  rows.push_back(heading("3.1 Outward and reverse-charge inward supplies"));
  rows.push_back(tax_row("(a) Outward taxable supplies", sums.outward));
  rows.push_back(value_row("(c) Nil rated and exempted", sums.outward_nil_exempt));
  rows.push_back(tax_row("(d) Inward supplies (reverse charge)", sums.inward_reverse_charge));
  rows.push_back(value_row("(e) Non-GST outward supplies", sums.outward_non_gst));

  rows.push_back(heading("3.2 Inter-state supplies to unregistered persons"));
  for (const auto& [state, supply] : sums.unregistered) {
    rows.push_back(row(RowKind::Normal, 1,
                       state_text(state) + " " + std::string(core::tax_id::state_name(state.code())),
                       {amount(supply.taxable), amount(supply.igst), amount(zero()), amount(zero())}));
  }

  const Tax net = sums.net_itc();
  rows.push_back(heading("4 Eligible ITC"));
  rows.push_back(tax_row("(A)(3) Inward supplies liable to reverse charge", sums.itc_reverse_charge));
  rows.push_back(tax_row("(A)(5) All other ITC", sums.itc_other));
  rows.push_back(tax_row("(C) Net ITC available", net));

  rows.push_back(heading("5 Exempt, nil and non-GST inward supplies"));
  rows.push_back(value_row("Exempt / nil \u2014 inter-state", sums.inward_exempt_inter));
  rows.push_back(value_row("Exempt / nil \u2014 intra-state", sums.inward_exempt_intra));
  rows.push_back(value_row("Non-GST \u2014 inter-state", sums.inward_non_gst_inter));
  rows.push_back(value_row("Non-GST \u2014 intra-state", sums.inward_non_gst_intra));

  // Per head: output tax plus reverse-charge tax less the credit of that same
  // head; no head's credit is set off against another head's tax here.
  auto payable = [&](Decimal Tax::*head) {
    // With output IGST of 180, reverse-charge IGST of 50 and net IGST credit of 100, the result is
    // 130. It is not clamped, so a head whose credit exceeds its tax shows a negative amount.
    return core::exact_sub(core::exact_add(sums.outward.*head, sums.inward_reverse_charge.*head), net.*head);
  };
  // The first cell is empty because the row totals taxes and has no taxable value to show.
  rows.push_back(
      row(RowKind::Total, 0, "Tax payable after ITC (before set-off rules)",
          {Cell::empty(), amount(payable(&Tax::igst)), amount(payable(&Tax::cgst)), amount(payable(&Tax::sgst))}));
  return m;
}

// Tax has no cess field, so csamt is a constant zero.
Json tax_json(const Tax& tax) {
  Json o = Json::object();
  o["txval"] = num(tax.taxable);
  o["iamt"] = num(tax.igst);
  o["camt"] = num(tax.cgst);
  o["samt"] = num(tax.sgst);
  o["csamt"] = 0.0;
  return o;
}

// Credit entries are told apart by their type code and carry no taxable value.
Json itc_json(std::string_view type, const Tax& tax) {
  Json o = Json::object();
  o["ty"] = std::string(type);
  o["iamt"] = num(tax.igst);
  o["camt"] = num(tax.cgst);
  o["samt"] = num(tax.sgst);
  o["csamt"] = 0.0;
  return o;
}

// The return period is derived from the end date alone; the start date is ignored.
Json gstr3b_json(const core::company::Company& company, core::Date /*from*/, core::Date to, const Gstr3b& sums) {
  const Tax none = compute::zero_tax();
  auto txval_only = [](const Decimal& d) {
    Json o = Json::object();
    o["txval"] = num(d);
    return o;
  };

  Json doc = Json::object();
  doc["gstin"] = company.gstin ? company.gstin->str() : std::string();
  doc["ret_period"] = return_period(to);

  Json sup = Json::object();
  sup["osup_det"] = tax_json(sums.outward);
  // Zero-rated supplies carry IGST and cess only.
  Json zero_rated = Json::object();
  zero_rated["txval"] = 0.0;
  zero_rated["iamt"] = 0.0;
  zero_rated["csamt"] = 0.0;
  sup["osup_zero"] = std::move(zero_rated);
  sup["osup_nil_exmp"] = txval_only(sums.outward_nil_exempt);
  sup["isup_rev"] = tax_json(sums.inward_reverse_charge);
  sup["osup_nongst"] = txval_only(sums.outward_non_gst);
  doc["sup_details"] = std::move(sup);

  // Table 3.1.1, supplies through electronic commerce operators: none kept.
  Json eco = Json::object();
  eco["eco_sup"] = tax_json(none);
  eco["eco_reg_sup"] = txval_only(zero());
  doc["eco_dtls"] = std::move(eco);

  // Stays an empty array when there were no such supplies, so the key is still written.
  Json unreg = Json::array();
  for (const auto& [state, supply] : sums.unregistered) {
    Json e = Json::object();
    e["pos"] = state_text(state);
    e["txval"] = num(supply.taxable);
    e["iamt"] = num(supply.igst);
    unreg.push_back(std::move(e));
  }
  Json inter = Json::object();
  inter["unreg_details"] = std::move(unreg);
  inter["comp_details"] = Json::array();
  inter["uin_details"] = Json::array();
  doc["inter_sup"] = std::move(inter);

  const Tax net = sums.net_itc();
  Json itc = Json::object();
  // Only ISRC and OTH carry figures; the other types are written with zeros.
  itc["itc_avl"] =
      Json::array({itc_json("IMPG", none), itc_json("IMPS", none), itc_json("ISRC", sums.itc_reverse_charge),
                   itc_json("ISD", none), itc_json("OTH", sums.itc_other)});
  itc["itc_rev"] = Json::array({itc_json("RUL", none), itc_json("OTH", none)});
  Json itc_net = Json::object();
  itc_net["iamt"] = num(net.igst);
  itc_net["camt"] = num(net.cgst);
  itc_net["samt"] = num(net.sgst);
  itc_net["csamt"] = 0.0;
  itc["itc_net"] = std::move(itc_net);
  itc["itc_inelg"] = Json::array({itc_json("RUL", none), itc_json("OTH", none)});
  doc["itc_elg"] = std::move(itc);

  // Both amounts are Decimals, so swapped arguments would still compile: inter-state comes first.
  auto isup = [](const char* type, const Decimal& inter_state, const Decimal& intra_state) {
    Json o = Json::object();
    o["ty"] = type;
    o["inter"] = num(inter_state);
    o["intra"] = num(intra_state);
    return o;
  };
  Json inward = Json::object();
  inward["isup_details"] = Json::array({isup("GST", sums.inward_exempt_inter, sums.inward_exempt_intra),
                                        isup("NONGST", sums.inward_non_gst_inter, sums.inward_non_gst_intra)});
  doc["inward_sup"] = std::move(inward);
  return doc;
}

}  // namespace gst::returns
