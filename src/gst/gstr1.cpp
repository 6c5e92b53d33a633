/*
 * Sorts sales invoices and notes into the sections of a GSTR-1 return and renders the result as a
 * report table or as the portal's JSON. gstr1 and add_invoice share one sorting template: the
 * first keeps whole invoices, which the JSON needs for their lines, the second only a label and
 * signed tax for the report. append merges a later period into an earlier one. Documents issued
 * take a separate path, doc_edges to join_docs to doc_series; sorting does not touch the summary's
 * docs, so the caller fills them before rendering. refused_numbers is a separate check on document
 * numbers that neither renderer runs itself.
 */
#include "gst/gstr1.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/money.hpp"
#include "core/text.hpp"
#include "core/voucher_kind.hpp"
#include "engine/report_input.hpp"

namespace gst::returns {

namespace {

using core::Decimal;
using core::json::Json;
using core::taxes::GstNature;
using core::voucher::BaseKind;
using engine::reports::ReportModel;
using engine::reports::Row;
using engine::reports::RowKind;

// Credit notes are passed as negative and so reduce the sums they fall in; debit notes add to them
// like sales.
Decimal signed_(const Decimal& d, bool negative) { return negative ? -d : d; }

// The values go to Tax by position, so their order here must match its fields: taxable, CGST,
// SGST, IGST.
Tax signed_(const Tax& t, bool negative) {
  if (!negative) return t;
  return Tax{-t.taxable, -t.cgst, -t.sgst, -t.igst};
}

// An invoice without a party counts as unregistered, the same as one whose party has no GSTIN.
bool is_registered(const Invoice& inv) { return inv.party && inv.party->gstin; }

// False for an invoice with no lines too. sort_invoice uses this to keep bills made up only of nil
// rated, exempt or non-GST lines out of the invoice sections and B2C small.
bool has_taxable_line(const Invoice& inv) {
  for (const Line& l : inv.lines)
    if (l.nature == GstNature::Taxable) return true;
  return false;
}

// The four tax fields summed over every line of the invoice, taxable or not.
Tax lines_sum(const Invoice& inv) {
  Tax sum = compute::zero_tax();
  for (const Line& l : inv.lines) sum += l.tax;
  return sum;
}

// The invoice's value, as the e-invoice's: what the party owes (freight,
// other charges and round off included, and under reverse charge no tax),
// or, when no entry is on a party, the taxable value with the tax the party
// pays.
Decimal invoice_value(const Invoice& inv) {
  // The sum matters only when there is no party amount. With a taxable value of 1000 and IGST of
  // 180 it gives 1180, or 1000 under reverse charge.
  const Tax sum = lines_sum(inv);
  return inv.party_amount.value_or(inv.terms.reverse_charge ? sum.taxable : sum.gross());
}

// ---- text forms ---------------------------------------------------------------

// "%d-%m-%Y": 05-04-2026.
std::string portal_date(core::Date d) {
  return two_digits(d.day()) + "-" + two_digits(d.month()) + "-" + std::to_string(d.year());
}

// ---- report rows ----------------------------------------------------------------

Row section_row(std::string caption, uint64_t count, const Tax& tax) {
  // Section headings sit at level 0 and carry a count; the detail rows below them sit at level 1
  // and carry none.
  return Row{0, std::move(caption), tax_cells(true, count, tax), std::nullopt, RowKind::Group};
}

Row detail_row(std::string label, const Tax& tax) {
  return Row{1, std::move(label), tax_cells(false, 0, tax), std::nullopt, RowKind::Normal};
}

// The label reads number, date, then party name with GSTIN. The tax of a credit note is negated
// here, so a section holding a debit note of 1000 and a credit note of 300 totals 700 in the
// report.
InvoiceRow invoice_row(const Invoice& inv) {
  // As the parts joined with "+" would give it, written in one string.
  std::string joined;
  if (inv.party) {
    const std::string_view gstin = inv.party->gstin ? std::string_view(*inv.party->gstin) : std::string_view();
    joined.reserve(inv.party->name.size() + 1 + gstin.size());
    joined += inv.party->name;
    joined += ' ';
    joined += gstin;
  }
  // Trimming drops the space left behind when the party has no GSTIN. The view refers to the
  // joined text, so that must stay unchanged until the label is built.
  const std::string_view party = core::text::trim(joined);
  const std::string date = inv.date.display();
  constexpr std::string_view kDot = " \u00b7 ";
  std::string label;
  label.reserve(inv.number.size() + date.size() + party.size() + 2 * kDot.size());
  label += inv.number;
  label += kDot;
  label += date;
  label += kDot;
  label += party;
  return InvoiceRow{std::move(label), signed_(lines_sum(inv), inv.kind == BaseKind::CreditNote)};
}

std::vector<InvoiceRow> invoice_rows(const std::vector<Invoice>& invoices) {
  std::vector<InvoiceRow> out;
  out.reserve(invoices.size());
  for (const Invoice& inv : invoices) out.push_back(invoice_row(inv));
  return out;
}

// The heading comes before its details but shows their total, hence a first pass over the entries
// to add them up and a second to write them.
void hsn_list(std::string caption, const std::map<HsnKey, HsnEntry>& hsn, std::vector<Row>& rows) {
  Tax total = compute::zero_tax();
  for (const auto& [key, entry] : hsn) total += entry.tax;
  rows.push_back(section_row(std::move(caption), hsn.size(), total));
  for (const auto& [key, entry] : hsn) {
    rows.push_back(detail_row(key.hsn + " \u00b7 " + entry.description + " \u00b7 " +
                                  entry.qty.normalize().to_string() + " " + key.uqc + " \u00b7 " +
                                  key.rate.normalize().to_string() + "%",
                              entry.tax));
  }
}

// The amounts were signed by invoice_row, so they are simply added here; negating credit notes
// again would turn them back into sales.
void invoice_list(std::string caption, const std::vector<InvoiceRow>& invoices, std::vector<Row>& rows) {
  Tax total = compute::zero_tax();
  for (const InvoiceRow& inv : invoices) total += inv.tax;
  rows.push_back(section_row(std::move(caption), invoices.size(), total));
  for (const InvoiceRow& inv : invoices) rows.push_back(detail_row(inv.label, inv.tax));
}

// ---- document parts ------------------------------------------------------------

Json items_of(const Invoice& inv) {
  Json itms = Json::array();
  // The list returned by rate_items lives until the loop ends, so its items can be moved out
  // instead of copied.
  for (Json& item : rate_items(inv.lines)) itms.push_back(std::move(item));
  return itms;
}

const char* yes_no(bool b) { return b ? "Y" : "N"; }

// Groups invoices by the buyer's GSTIN (empty when none), groups in byte
// order, invoices of a group in list order.
template <class MakeEntry>
std::map<std::string, Json> by_buyer(const std::vector<Invoice>& invoices, MakeEntry make) {
  std::map<std::string, Json> groups;
  for (const Invoice& inv : invoices) {
    // The sections passed in here, B2B and registered notes, get only buyers with a GSTIN from
    // sort_invoice, so the empty key is a fallback for lists built otherwise.
    std::string ctin = inv.party ? inv.party->gstin.value_or("") : std::string();
    auto [it, fresh] = groups.try_emplace(std::move(ctin), Json::array());
    it->second.push_back(make(inv));
  }
  return groups;
}

// The groups as the portal lists them, in key order: one object per group with
// its key under `key_name` and its entries under `list_name`.
Json keyed_list(std::map<std::string, Json> groups, const char* key_name, const char* list_name) {
  // The groups are taken by value so that their entries can be moved into the output; the keys of
  // a map are const and are copied.
  Json out = Json::array();
  for (auto& [key, entries] : groups) {
    Json e = Json::object();
    e[key_name] = key;
    e[list_name] = std::move(entries);
    out.push_back(std::move(e));
  }
  return out;
}

// One entry of a buyer's group. The buyer's GSTIN is not in it, because keyed_list writes it once
// for the whole group.
Json b2b_invoice(const Invoice& inv) {
  Json o = Json::object();
  o["inum"] = inv.number;
  o["idt"] = portal_date(inv.date);
  o["val"] = num(invoice_value(inv));
  o["pos"] = state_text(inv.terms.place_of_supply);
  o["rchrg"] = yes_no(inv.terms.reverse_charge);
  o["inv_typ"] = "R";
  o["itms"] = items_of(inv);
  return o;
}

// Like b2b_invoice but without the place of supply, which gstr1_json uses as the key of the group
// the entry goes into.
Json b2cl_invoice(const Invoice& inv) {
  Json o = Json::object();
  o["inum"] = inv.number;
  o["idt"] = portal_date(inv.date);
  o["val"] = num(invoice_value(inv));
  o["itms"] = items_of(inv);
  return o;
}

// "C" for a credit note, "D" for a debit note raising a sale.
const char* note_type(const Invoice& inv) { return inv.kind == BaseKind::DebitNote ? "D" : "C"; }

// The amounts are not negated, unlike those of invoice_row: the note type tells the portal whether
// the note lowers or raises the supply.
Json credit_note(const Invoice& inv) {
  Json o = Json::object();
  o["ntty"] = note_type(inv);
  o["nt_num"] = inv.number;
  o["nt_dt"] = portal_date(inv.date);
  o["val"] = num(invoice_value(inv));
  o["pos"] = state_text(inv.terms.place_of_supply);
  o["rchrg"] = yes_no(inv.terms.reverse_charge);
  o["inv_typ"] = "R";
  o["itms"] = items_of(inv);
  return o;
}

// A credit note to an unregistered buyer against a B2C large invoice (Table
// 9B): amounts unsigned, IGST and cess only, as the supply it goes against.
Json unregistered_note(const Invoice& inv) {
  Json o = Json::object();
  o["typ"] = "B2CL";
  o["ntty"] = note_type(inv);
  o["nt_num"] = inv.number;
  o["nt_dt"] = portal_date(inv.date);
  o["val"] = num(invoice_value(inv));
  o["pos"] = state_text(inv.terms.place_of_supply);
  Json itms = Json::array();
  for (Json& item : rate_items(inv.lines)) {
    Json det = Json::object();
    const Json& full = item["itm_det"];
    // Only the rate, taxable value, IGST and cess are copied; whatever else rate_items put in the
    // detail, such as CGST and SGST, is left out.
    for (const char* key : {"rt", "txval", "iamt", "csamt"}) det[key] = full[key];
    Json e = Json::object();
    e["num"] = item["num"];
    e["itm_det"] = std::move(det);
    itms.push_back(std::move(e));
  }
  o["itms"] = std::move(itms);
  return o;
}

// The rows of one HSN table, numbered from 1.
Json hsn_rows(const std::map<HsnKey, HsnEntry>& hsn) {
  Json data = Json::array();
  uint64_t serial = 0;
  for (const auto& [key, entry] : hsn) {
    Json e = Json::object();
    e["num"] = ++serial;
    e["hsn_sc"] = key.hsn;
    e["desc"] = entry.description;
    e["uqc"] = key.uqc;
    e["qty"] = num(entry.qty);
    e["rt"] = num(key.rate);
    e["txval"] = num(entry.tax.taxable);
    e["iamt"] = num(entry.tax.igst);
    e["camt"] = num(entry.tax.cgst);
    e["samt"] = num(entry.tax.sgst);
    // Tax has no field for cess, so this is a constant zero.
    e["csamt"] = 0.0;
    data.push_back(std::move(e));
  }
  return data;
}

// The inter-state codes begin with INTR and the intra-state ones with INTRA, which is easy to
// misread: an inter-state supply to an unregistered buyer is INTRB2C, an intra-state one INTRAB2C.
const char* nil_supply_type(const NilKey& k) {
  if (k.inter_state) return k.registered ? "INTRB2B" : "INTRB2C";
  return k.registered ? "INTRAB2B" : "INTRAB2C";
}

}  // namespace

namespace {

// Sorts one Sales or Credit Note invoice into the sections of `s` (a Gstr1 or
// its Gstr1Rows) and adds it to their sums; every other kind is skipped. An
// invoice of an invoice section goes to `list(section, inv)`.
template <class Sections, class List>
void sort_invoice(Sections& s, const core::company::Company& company, const Invoice& inv, List&& list) {
  if (!is_outward(inv)) return;
  // Two different questions: credit decides the sign of the amounts, while note, true for debit
  // notes as well, decides the section.
  const bool credit = inv.kind == BaseKind::CreditNote;
  const bool note = inv.kind != BaseKind::Sales;
  const bool registered = is_registered(inv);
  // Inter-state means the place of supply differs from the company's own state; the party's
  // address plays no part.
  const bool inter_state = inv.terms.place_of_supply != company.state;

  // Untaxed lines are summed line by line, so an invoice with both kinds of line counts here for
  // its untaxed part and again below for its taxable part.
  for (const Line& l : inv.lines) {
    if (l.nature == GstNature::Taxable) continue;
    // The key is two flags, so the table has at most four entries, each starting from three zeros.
    auto [it, fresh] = s.nil.try_emplace(NilKey{inter_state, registered}, NilSums{zero(), zero(), zero()});
    // Whatever is neither nil rated nor exempt lands in non-GST, and so would a nature added to
    // the enum later.
    Decimal& field = l.nature == GstNature::NilRated ? it->second.nil_rated
                     : l.nature == GstNature::Exempt ? it->second.exempt
                                                     : it->second.non_gst;
    field = core::exact_add(field, signed_(l.tax.taxable, credit));
  }

  // This loop must stay above the return for invoices without taxable lines, since the HSN tables
  // cover untaxed lines too.
  auto& hsn = registered ? s.hsn_b2b : s.hsn_b2c;
  for (const Line& l : inv.lines) {
    // A line without an HSN code appears in neither HSN table, so their totals can be lower than
    // those of the other sections.
    if (l.hsn.empty()) continue;
    // The entry made (with the line's description) only when the key is new.
    auto [it, fresh] = hsn.try_emplace(HsnKey{l.hsn, l.uqc, l.gst_rate.normalize()});
    // Later lines with the same code, unit and rate keep this first description, even if their own
    // differs.
    if (fresh) it->second = HsnEntry{l.description, Decimal(), compute::zero_tax()};
    // Goods returned are taken off the quantity: 10 sold and 2 credited leave 8.
    it->second.qty = core::exact_add(it->second.qty, signed_(l.qty, credit));
    it->second.tax += signed_(l.tax, credit);
  }

  // Set before the early returns below, so that a note without taxable lines raises the flag as
  // well.
  if (note && !registered && !inv.against.empty()) s.notes_against_bills = true;
  if (!has_taxable_line(inv)) return;
  if (registered) {
    list(note ? s.cdnr : s.b2b, inv);
    return;
  }
  // The value must exceed 100000: an invoice of exactly 100000 goes to B2C small. is_b2cl repeats
  // this test, so the two must change together.
  if (!note && inter_state && invoice_value(inv) > Decimal::from_i64(100000)) {
    list(s.b2cl, inv);
    return;
  }
  // against_b2cl is not worked out here and must be set on the note beforehand. Without it the
  // note is netted into B2C small below.
  if (note && inv.against_b2cl) {
    list(s.cdnur, inv);
    return;
  }
  for (const Line& l : inv.lines) {
    if (l.nature != GstNature::Taxable) continue;
    // One sum per place of supply and rate, net of credit notes: sales of 1000 and a credit of 200
    // at the same rate give 800. The rate is normalised so that 5 and 5.00 share an entry.
    auto [it, fresh] = s.b2cs.try_emplace(B2csKey{inter_state, inv.terms.place_of_supply, l.gst_rate.normalize()},
                                          compute::zero_tax());
    it->second += signed_(l.tax, credit);
  }
}

}  // namespace

// The conditions under which sort_invoice puts an invoice into its B2C large section, so that
// callers can ask about a single one.
bool is_b2cl(const core::company::Company& company, const Invoice& invoice) {
  return invoice.kind == BaseKind::Sales && !is_registered(invoice) && has_taxable_line(invoice) &&
         invoice.terms.place_of_supply != company.state && invoice_value(invoice) > Decimal::from_i64(100000);
}

namespace {

DocEdge edge_of(const Issued& d) { return DocEdge{d.number, d.seq, d.date, d.order}; }

// The two orders of a series' documents: by date and order, and by sequence
// number and order.
bool before_by_date(const DocEdge& a, const DocEdge& b) {
  return a.date != b.date ? a.date < b.date : a.order < b.order;
}
bool before_by_seq(const DocEdge& a, const DocEdge& b) { return a.seq != b.seq ? a.seq < b.seq : a.order < b.order; }

// The series `other` (of the same type in another part) joined into `into`:
// each pair of edges keeps the first and the last of both by its order; the
// edges by sequence number only while both series have them.
void join_series(DocEdges& into, const DocEdges& other) {
  into.total += other.total;
  into.cancelled += other.cancelled;
  // The edges by date are kept up even while sequence numbers are in use, because the series may
  // have to fall back to them at any later join.
  if (before_by_date(other.first, into.first)) into.first = other.first;
  if (before_by_date(into.last, other.last)) into.last = other.last;
  if (into.by_seq && other.by_seq) {
    if (before_by_seq(other.first_seq, into.first_seq)) into.first_seq = other.first_seq;
    if (before_by_seq(into.last_seq, other.last_seq)) into.last_seq = other.last_seq;
  } else {
    // One part without usable sequence numbers settles it for the whole series: by_seq never turns
    // true again, and the edges are cleared so that no stale ones remain.
    into.by_seq = false;
    into.first_seq = into.last_seq = DocEdge{};
  }
}

// Must give the same order as the map key in doc_edges, number then type, because join_docs merges
// lists that are already sorted this way.
bool series_before(const DocEdges& a, const DocEdges& b) {
  return a.doc_num != b.doc_num ? a.doc_num < b.doc_num : a.type < b.type;
}

}  // namespace

std::vector<DocEdges> doc_edges(std::span<const Issued> documents) {
  // The keys are views of the type text held by the documents, which therefore must outlive the
  // map; the series themselves get their own copy.
  std::map<std::pair<unsigned, std::string_view>, DocEdges> series;
  for (const Issued& d : documents) {
    unsigned doc_num = 0;
    switch (d.kind) {
      case BaseKind::Sales:
        doc_num = 1;
        break;
      case BaseKind::DebitNote:
        doc_num = 4;
        break;
      case BaseKind::CreditNote:
        doc_num = 5;
        break;
      default:
        continue;
    }
    // Each document starts as a series of one and is then joined to its own series. A number given
    // by hand, or one without a sequence number, makes by_seq false for the series it joins.
    DocEdges one{doc_num,    std::string(), 1, d.cancelled ? 1u : 0u, !d.by_hand && d.seq.has_value(),
                 edge_of(d), edge_of(d)};
    if (one.by_seq) one.first_seq = one.last_seq = one.first;
    // try_emplace leaves its argument untouched when the key exists, so the document can still be
    // joined below after the std::move.
    auto [it, fresh] = series.try_emplace({doc_num, d.type}, std::move(one));
    if (fresh) it->second.type = d.type;
    else join_series(it->second, one);
  }
  std::vector<DocEdges> out;
  out.reserve(series.size());
  for (auto& [key, s] : series) out.push_back(std::move(s));
  return out;
}

void join_docs(std::vector<DocEdges>& into, const std::vector<DocEdges>& other) {
  if (other.empty()) return;
  if (into.empty()) {
    into = other;
    return;
  }
  // Both lists are in series order: merged in one walk.
  std::vector<DocEdges> out;
  out.reserve(into.size() + other.size());
  std::size_t i = 0, j = 0;
  while (i < into.size() || j < other.size()) {
    // With Invoices A and Credit Note C in one list and Invoices A and Debit Note B in the other,
    // the result is A joined from both, then B, then C. Series that are in neither order before
    // each other are the same series and reach the last branch.
    if (j == other.size() || (i < into.size() && series_before(into[i], other[j]))) {
      out.push_back(std::move(into[i++]));
    } else if (i == into.size() || series_before(other[j], into[i])) {
      out.push_back(other[j++]);
    } else {
      join_series(into[i], other[j++]);
      out.push_back(std::move(into[i++]));
    }
  }
  into = std::move(out);
}

std::vector<DocSeries> doc_series(std::span<const DocEdges> edges) {
  std::vector<DocSeries> out;
  out.reserve(edges.size());
  for (const DocEdges& e : edges) {
    // With number 7 issued on the 1st and number 3 on the 2nd, the range reads 3 to 7 by sequence
    // and 7 to 3 by date.
    const DocEdge& from = e.by_seq ? e.first_seq : e.first;
    const DocEdge& to = e.by_seq ? e.last_seq : e.last;
    out.push_back(DocSeries{e.doc_num, e.type, from.number, to.number, e.total, e.cancelled});
  }
  return out;
}

std::vector<DocSeries> doc_issue(std::span<const Issued> documents) { return doc_series(doc_edges(documents)); }

// Copies each listed invoice whole, since gstr1_json needs its lines again. The docs are left as
// they start out.
Gstr1 gstr1(const core::company::Company& company, std::span<const Invoice> invoices) {
  Gstr1 s;
  for (const Invoice& inv : invoices)
    sort_invoice(s, company, inv, [](std::vector<Invoice>& section, const Invoice& i) { section.push_back(i); });
  return s;
}

// Takes one invoice at a time and keeps only its label and tax, so the invoice can be dropped
// afterwards. Rows suffice for the report but not for gstr1_json.
void add_invoice(Gstr1Rows& rows, const core::company::Company& company, const Invoice& invoice) {
  sort_invoice(rows, company, invoice,
               [](std::vector<InvoiceRow>& section, const Invoice& i) { section.push_back(invoice_row(i)); });
}

namespace {

template <class T>
void join(std::vector<T>& to, std::vector<T>& from) {
  // An empty target takes over the other vector whole. The source is left moved-from in either
  // case, so callers must pass one they own.
  if (to.empty()) {
    to = std::move(from);
    return;
  }
  to.reserve(to.size() + from.size());
  for (T& x : from) to.push_back(std::move(x));
}

// The sums of the later period's entries added to those of `into`.
template <class S>
void add_sums(S& into, S& later) {
  for (auto& [key, tax] : later.b2cs) {
    auto [it, fresh] = into.b2cs.try_emplace(key, tax);
    if (!fresh) it->second += tax;
  }
  for (auto& [key, sums] : later.nil) {
    auto [it, fresh] = into.nil.try_emplace(key, sums);
    if (fresh) continue;
    it->second.nil_rated = core::exact_add(it->second.nil_rated, sums.nil_rated);
    it->second.exempt = core::exact_add(it->second.exempt, sums.exempt);
    it->second.non_gst = core::exact_add(it->second.non_gst, sums.non_gst);
  }
  auto add_hsn = [](std::map<HsnKey, HsnEntry>& to, std::map<HsnKey, HsnEntry>& from) {
    for (auto& [key, entry] : from) {
      // When both periods have the key, the description of the earlier one stays.
      auto [it, fresh] = to.try_emplace(key, entry);
      if (fresh) continue;
      it->second.qty = core::exact_add(it->second.qty, entry.qty);
      it->second.tax += entry.tax;
    }
  };
  add_hsn(into.hsn_b2b, later.hsn_b2b);
  add_hsn(into.hsn_b2c, later.hsn_b2c);
}

}  // namespace

// The argument order matters: the later period's invoices go after those already listed. It is
// taken by value because join empties its lists. A section added to the summary must be added
// here, in the overload for rows and in rows_of.
void append(Gstr1& into, Gstr1 later) {
  join(into.b2b, later.b2b);
  join(into.b2cl, later.b2cl);
  join(into.cdnr, later.cdnr);
  join(into.cdnur, later.cdnur);
  into.notes_against_bills = into.notes_against_bills || later.notes_against_bills;
  add_sums(into, later);
  join_docs(into.docs, later.docs);
}

void append(Gstr1Rows& into, Gstr1Rows later) {
  join(into.b2b, later.b2b);
  join(into.b2cl, later.b2cl);
  join(into.cdnr, later.cdnr);
  join(into.cdnur, later.cdnur);
  into.notes_against_bills = into.notes_against_bills || later.notes_against_bills;
  add_sums(into, later);
  join_docs(into.docs, later.docs);
}

Gstr1Rows rows_of(const Gstr1& summary) {
  // Filled by position: the four invoice lists have the same type, so two of them swapped would
  // still compile and show under the wrong headings.
  return Gstr1Rows{invoice_rows(summary.b2b),
                   invoice_rows(summary.b2cl),
                   invoice_rows(summary.cdnr),
                   invoice_rows(summary.cdnur),
                   summary.b2cs,
                   summary.nil,
                   summary.hsn_b2b,
                   summary.hsn_b2c,
                   summary.docs,
                   summary.notes_against_bills};
}

ReportModel gstr1_report(const core::company::Company& company, core::Date from, core::Date to, const Gstr1& summary) {
  return gstr1_report(company, from, to, rows_of(summary));
}

// Each row is a label and six cells, matching the seven column headings. Refused numbers are only
// listed at the end; they do not stop the report.
ReportModel gstr1_report(const core::company::Company& company, core::Date from, core::Date to,
                         const Gstr1Rows& summary, std::span<const std::string> refused) {
  ReportModel m{"GSTR-1",
                engine::reports::period_subtitle(company.name, from, to),
                {"Section", "Count", "Taxable", "IGST", "CGST", "SGST", "Total tax"},
                {}};

  invoice_list("B2B invoices (4A)", summary.b2b, m.rows);
  invoice_list("B2C large invoices (5)", summary.b2cl, m.rows);

  Tax b2cs_total = compute::zero_tax();
  for (const auto& [key, tax] : summary.b2cs) b2cs_total += tax;
  // The count is of combinations of state and rate, not of invoices, which are no longer known at
  // this point.
  m.rows.push_back(section_row("B2C small (7)", summary.b2cs.size(), b2cs_total));
  for (const auto& [key, tax] : summary.b2cs) {
    const std::string_view state = core::tax_id::state_name(key.place_of_supply.code());
    m.rows.push_back(detail_row(std::string(key.inter_state ? "Inter-state" : "Intra-state") + " \u00b7 " +
                                    std::string(state) + " \u00b7 " + key.rate.normalize().to_string() + "%",
                                tax));
  }

  invoice_list("Credit/debit notes, registered (9B)", summary.cdnr, m.rows);
  invoice_list("Credit/debit notes, unregistered (9B)", summary.cdnur, m.rows);

  Tax nil_total = compute::zero_tax();
  // Three sums go into the taxable column and the tax columns stay at zero. This section has a
  // heading only, with no detail rows.
  for (const auto& [key, sums] : summary.nil)
    nil_total.taxable =
        core::exact_add(nil_total.taxable, core::exact_add(core::exact_add(sums.nil_rated, sums.exempt), sums.non_gst));
  m.rows.push_back(section_row("Nil rated, exempt, non-GST (8)", summary.nil.size(), nil_total));

  hsn_list("HSN summary, B2B (12)", summary.hsn_b2b, m.rows);
  hsn_list("HSN summary, B2C (12)", summary.hsn_b2c, m.rows);

  // Documents are counted, not valued: a count and no amounts.
  auto count_only = [](uint64_t n) {
    // Six cells for the columns after Section; the first of them is Count.
    std::vector<engine::reports::Cell> cells(6, engine::reports::Cell::empty());
    cells[0] = engine::reports::Cell::of_text(std::to_string(n));
    return cells;
  };
  m.rows.push_back(Row{0, "Documents issued (13)", count_only(summary.docs.size()), std::nullopt, RowKind::Group});
  // The heading counts series, while each row below counts the net documents of its series and
  // names the cancelled ones in the label.
  for (const DocSeries& d : doc_series(summary.docs))
    m.rows.push_back(Row{1,
                         d.type + ": " + d.from + " \u2013 " + d.to + ", " + std::to_string(d.cancelled) + " cancelled",
                         count_only(d.net()), std::nullopt, RowKind::Normal});
  if (!refused.empty()) {
    m.rows.push_back(Row{0, "Numbers the portal refuses", count_only(refused.size()), std::nullopt, RowKind::Group});
    for (const std::string& r : refused)
      m.rows.push_back(Row{1, r, std::vector<engine::reports::Cell>(6, engine::reports::Cell::empty()), std::nullopt,
                           RowKind::Normal});
  }
  return m;
}

// The limit is in bytes, and the explicit ranges keep the locale out of it, so an accented letter
// fails. INV/24-25/001 passes with 13 characters; INV 001 fails on its space.
bool is_portal_number(std::string_view number) {
  if (number.empty() || number.size() > 16) return false;
  for (char c : number)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' || c == '-'))
      return false;
  return true;
}

// Names numbers of the wrong form and numbers used more than once within a kind and year. The
// documents given should cover the whole years touched by the period, because an earlier use
// outside the period still counts as a repeat.
std::vector<std::string> refused_numbers(const core::company::Company& company, core::Date from, core::Date to,
                                         std::span<const DocNumber> docs) {
  // The documents in their order (as the books give them, mostly).
  std::vector<const DocNumber*> ordered;
  ordered.reserve(docs.size());
  for (const DocNumber& d : docs) ordered.push_back(&d);
  auto before = [](const DocNumber* a, const DocNumber* b) {
    return a->date != b->date ? a->date < b->date : a->order < b->order;
  };
  // Sorting is skipped when the order is already right; otherwise documents equal in date and
  // order keep the order they came in.
  if (!std::is_sorted(ordered.begin(), ordered.end(), before)) std::stable_sort(ordered.begin(), ordered.end(), before);
  // The uses of each kind, year and number that a document of the period
  // carries, in order: the years' other numbers are looked up, not kept.
  using Key = std::tuple<BaseKind, int64_t, std::string_view>;
  // The standard library has no hash for tuples, so the three parts are mixed here. Equality still
  // compares the whole key, so a collision costs time but not correctness.
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      const std::size_t h = std::hash<std::string_view>{}(std::get<2>(k));
      return h ^ (static_cast<std::size_t>(std::get<1>(k)) * 31 + static_cast<std::size_t>(std::get<0>(k))) *
                     0x9e3779b97f4a7c15ULL;
    }
  };
  // The year is part of the key, so a number used again in the next year is no repeat. The key
  // views the document's number and is valid only while the documents are.
  auto key_of = [&](const DocNumber* d) { return Key{d->kind, company.fy_containing(d->date).days(), d->number}; };
  auto in_period = [&](const DocNumber* d) { return d->date >= from && d->date <= to; };
  struct Uses {
    std::vector<const DocNumber*> all;
    const DocNumber* first_here = nullptr;  // the first in the period
  };
  std::unordered_map<Key, Uses, KeyHash> uses;
  // This pass must finish before the next one: a use dated before the period is collected only if
  // the number's entry already exists.
  for (const DocNumber* d : ordered)
    if (in_period(d)) uses.try_emplace(key_of(d));
  for (const DocNumber* d : ordered)
    if (auto it = uses.find(key_of(d)); it != uses.end()) {
      it->second.all.push_back(d);
      if (!it->second.first_here && in_period(d)) it->second.first_here = d;
    }

  std::vector<std::string> out;
  for (const DocNumber* d : ordered) {
    if (!in_period(d)) continue;
    // A badly formed number is still checked for repeats below, so one document can add two
    // messages.
    if (!is_portal_number(d->number))
      out.push_back(d->type + " " + d->number + " (only letters, digits, / and -, at most 16)");
    // A repeat is named once, at the first of its documents in the period.
    const Uses& same = uses.at(key_of(d));
    // If a number was used in April and again in May, a return for May reports it at the May
    // document but lists both uses.
    if (same.all.size() < 2 || same.first_here != d) continue;
    std::vector<NumberUse> named;
    named.reserve(same.all.size());
    for (const DocNumber* u : same.all) named.push_back(NumberUse{u->type, u->number, company.fy_containing(u->date)});
    out.push_back(d->number + " used by " + uses_text(named));
  }
  return out;
}

// Twelve refused numbers give the first ten and then "; and 2 more". An empty list would leave
// just the opening words, so this is meant for when something was refused.
std::string refusal_text(std::span<const std::string> refused) {
  constexpr std::size_t kNamed = 10;
  std::string out = "GSTR-1 not written: numbers the portal refuses: ";
  for (std::size_t i = 0; i < refused.size() && i < kNamed; ++i) {
    if (i > 0) out += "; ";
    out += refused[i];
  }
  if (refused.size() > kNamed) out += "; and " + std::to_string(refused.size() - kNamed) + " more";
  return out;
}

// The return period comes from the end date alone. Numbers are written as they are, so a caller
// that wants to stop on refused ones must check before this.
Json gstr1_json(const core::company::Company& company, core::Date /*from*/, core::Date to, const Gstr1& summary) {
  Json doc = Json::object();
  doc["gstin"] = company.gstin ? company.gstin->str() : std::string();
  doc["fp"] = return_period(to);
  doc["version"] = std::string(kGstr1Version);
  doc["hash"] = "hash";

  doc["b2b"] = keyed_list(by_buyer(summary.b2b, b2b_invoice), "ctin", "inv");

  // Grouped by the text of the state code, so the groups come out in text order.
  std::map<std::string, Json> by_pos;
  for (const Invoice& inv : summary.b2cl) {
    auto [it, fresh] = by_pos.try_emplace(state_text(inv.terms.place_of_supply), Json::array());
    it->second.push_back(b2cl_invoice(inv));
  }
  doc["b2cl"] = keyed_list(std::move(by_pos), "pos", "inv");

  Json b2cs = Json::array();
  // These sums are net of credit notes and can be negative, when a period's credits exceed its
  // sales for a state and rate.
  for (const auto& [key, tax] : summary.b2cs) {
    Json e = Json::object();
    e["sply_ty"] = key.inter_state ? "INTER" : "INTRA";
    e["pos"] = state_text(key.place_of_supply);
    e["typ"] = "OE";
    e["rt"] = num(key.rate);
    e["txval"] = num(tax.taxable);
    e["iamt"] = num(tax.igst);
    e["camt"] = num(tax.cgst);
    e["samt"] = num(tax.sgst);
    e["csamt"] = 0.0;
    b2cs.push_back(std::move(e));
  }
  doc["b2cs"] = std::move(b2cs);

  doc["cdnr"] = keyed_list(by_buyer(summary.cdnr, credit_note), "ctin", "nt");

  Json cdnur = Json::array();
  // A flat list, not grouped by buyer, since these buyers have no GSTIN to group by.
  for (const Invoice& inv : summary.cdnur) cdnur.push_back(unregistered_note(inv));
  doc["cdnur"] = std::move(cdnur);

  Json nil_inv = Json::array();
  for (const auto& [key, sums] : summary.nil) {
    Json e = Json::object();
    e["sply_ty"] = nil_supply_type(key);
    e["nil_amt"] = num(sums.nil_rated);
    e["expt_amt"] = num(sums.exempt);
    e["ngsup_amt"] = num(sums.non_gst);
    nil_inv.push_back(std::move(e));
  }
  Json nil = Json::object();
  nil["inv"] = std::move(nil_inv);
  doc["nil"] = std::move(nil);

  Json hsn = Json::object();
  hsn["hsn_b2b"] = hsn_rows(summary.hsn_b2b);
  hsn["hsn_b2c"] = hsn_rows(summary.hsn_b2c);
  doc["hsn"] = std::move(hsn);

  Json det = Json::array();
  const std::vector<DocSeries> series = doc_series(summary.docs);
  // These are the document numbers doc_edges assigns; a kind added there must be added here and
  // given its text below, or its series would be left out. The serial starts again at 1 in each
  // group.
  for (unsigned doc_num : {1u, 4u, 5u}) {
    Json docs = Json::array();
    uint64_t serial = 0;
    for (const DocSeries& d : series) {
      if (d.doc_num != doc_num) continue;
      Json e = Json::object();
      e["num"] = ++serial;
      e["from"] = d.from;
      e["to"] = d.to;
      e["totnum"] = d.total;
      e["cancel"] = d.cancelled;
      e["net_issue"] = d.net();
      docs.push_back(std::move(e));
    }
    // A kind of document with no series gets no group, rather than an empty one.
    if (docs.empty()) continue;
    Json group = Json::object();
    group["doc_num"] = doc_num;
    group["doc_typ"] = doc_num == 1 ? "Invoices for outward supply" : doc_num == 4 ? "Debit Note" : "Credit Note";
    group["docs"] = std::move(docs);
    det.push_back(std::move(group));
  }
  Json doc_issue = Json::object();
  doc_issue["doc_det"] = std::move(det);
  doc["doc_issue"] = std::move(doc_issue);
  return doc;
}

}  // namespace gst::returns
