// The import steps of units, account groups, ledgers, voucher types and cost
// categories.

#include <algorithm>
#include <unordered_map>

#include "core/expected.hpp"
#include "core/money.hpp"
#include "core/tax_id.hpp"
#include "core/text.hpp"
#include "core/voucher_kind.hpp"
#include "interop/import.hpp"
#include "interop/tree_pass.hpp"

namespace interop::import {

namespace {

using core::text::trim;

std::string trimmed(const El* el) { return el ? std::string(trim(el->text)) : std::string(); }

// The second NAME of the first NAME.LIST: the alias of a ledger or stock item.
std::string alias_of(const El& el) {
  const El* list = el.kid("NAME.LIST");
  if (!list) return {};
  int seen = 0;
  for (const auto& c : list->children) {
    if (c.name != "NAME") continue;
    if (++seen == 2) return std::string(trim(c.text));
  }
  return {};
}

// A whole number of days from "30 Days": none for zero, a failed read, or
// outside 0..65535.
std::optional<uint16_t> days_of(std::string_view text) {
  auto n = lead(text);
  if (!n || n->is_zero()) return std::nullopt;
  auto whole = n->trunc().to_i64();
  if (!whole || *whole < 0 || *whole > 65535) return std::nullopt;
  return static_cast<uint16_t>(*whole);
}

// DECIMALPLACES: a whole number from 0 to 255 after an optional "+", leading
// zeros and surrounding blanks allowed ("+0003" is 3); anything else is 0.
uint8_t decimals_of(std::string_view text) {
  std::string_view t = trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return 0;
  unsigned n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > 255) return 0;
  }
  return static_cast<uint8_t>(n);
}

bool is_compound(const El& el) { return !el.yes("ISSIMPLEUNIT") && !el.val("BASEUNITS").empty(); }

core::ledger::GstRegistration registration_of(std::string_view text) {
  using R = core::ledger::GstRegistration;
  if (text == "Regular") return R::Regular;
  if (text == "Composition") return R::Composition;
  if (text == "Consumer") return R::Consumer;
  if (text == "Unregistered" || text == "Unregistered/Consumer") return R::Unregistered;
  return R::Unknown;
}

std::optional<core::taxes::Duty> duty_of(const El& el) {
  using D = core::taxes::Duty;
  std::string type = el.val("TAXTYPE");
  if (type == "TDS") return D::Tds;
  if (type != "GST") return std::nullopt;
  std::string head = el.val("GSTDUTYHEAD");
  if (head == "CGST" || head == "Central Tax") return D::Cgst;
  if (head == "SGST/UTGST" || head == "State Tax" || head == "UT Tax") return D::Sgst;
  if (head == "IGST" || head == "Integrated Tax") return D::Igst;
  if (head == "Cess") return D::Cess;
  return std::nullopt;
}

bool is_pincode(std::string_view s) {
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Fills the ledger input from the element; false (with the problem recorded)
// when the opening balance does not read.
bool fill_ledger(Run& run, const El& el, const std::string& name, core::ledger::LedgerInput& in) {
  in.alias = alias_of(el);
  auto opening = num(el.val("OPENINGBALANCE"));
  if (!opening) {
    run.fail("ledger " + name, opening.error());
    return false;
  }
  in.opening = -*opening;
  in.bill_wise = el.yes("ISBILLWISEON");
  in.credit_days = days_of(el.val("BILLCREDITPERIOD"));
  in.cost_centres = el.yes("ISCOSTCENTRESON");

  const El* reg = el.last_kid("LEDGSTREGDETAILS.LIST");
  const El* mail = el.last_kid("LEDMAILINGDETAILS.LIST");
  std::string reg_type = el.val("GSTREGISTRATIONTYPE");
  if (reg_type.empty() && reg) reg_type = reg->val("GSTREGISTRATIONTYPE");
  in.gst_registration = registration_of(reg_type);

  std::string gstin = el.val("GSTIN");
  if (gstin.empty() && reg) gstin = reg->val("GSTIN");
  if (gstin.empty()) gstin = el.val("PARTYGSTIN");
  if (!gstin.empty()) {
    auto g = core::tax_id::Gstin::parse(gstin);
    if (g) {
      in.gstin = *g;
      if (in.gst_registration == core::ledger::GstRegistration::Unknown)
        in.gst_registration = core::ledger::GstRegistration::Regular;
    } else {
      run.note("ledger " + name + ": GSTIN " + gstin + " left out (" + g.error() + ")");
    }
  }

  std::string state = el.val("LEDSTATENAME");
  if (state.empty()) state = el.val("STATENAME");
  if (state.empty()) state = el.kid("STATE") ? trimmed(el.kid("STATE")) : (mail ? mail->val("STATE") : "");
  if (!state.empty()) in.state = state_named(state);

  if (auto pan = core::tax_id::Pan::parse(el.val("INCOMETAXNUMBER"))) in.pan = *pan;

  const El* address = el.kid("ADDRESS.LIST");
  if (!address && mail) address = mail->kid("ADDRESS.LIST");
  if (address) {
    for (const auto& line : address->children) {
      if (line.name != "ADDRESS") continue;
      std::string_view t = trim(line.text);
      if (t.empty()) continue;
      if (!in.address.empty()) in.address += ", ";
      in.address += t;
    }
  }

  std::string pin = el.kid("PINCODE") ? trimmed(el.kid("PINCODE")) : (mail ? mail->val("PINCODE") : "");
  if (!pin.empty()) {
    if (is_pincode(pin)) in.pincode = pin;
    else run.note("ledger " + name + ": pincode " + pin + " left out");
  }
  in.duty = duty_of(el);
  return true;
}

}  // namespace

engine::BooksResult<void> units(Run& run, Elements els) {
  std::vector<const El*> order(els.begin(), els.end());
  std::stable_partition(order.begin(), order.end(), [](const El* el) { return !is_compound(*el); });
  for (const El* el : order) {
    QV_TRY(known, run.known.units());
    std::string name = el->name_of();
    if (known->find(name)) {
      ++run.report.existing;
      continue;
    }
    auto in = core::inventory::UnitInput::simple(name, decimals_of(el->val("DECIMALPLACES")));
    in.formal_name = el->val("ORIGINALNAME");
    if (is_compound(*el)) {
      const auto* first = known->find(el->val("BASEUNITS"));
      const auto* second = known->find(el->val("ADDITIONALUNITS"));
      auto factor = lead(el->val("CONVERSION"));
      if (!first || !second || !factor) {
        run.fail("unit " + name, "its base/additional units or conversion are missing");
        continue;
      }
      in.compound = core::inventory::Compound{*first, *factor, *second};
    }
    auto id = run.books.create_unit(in, run.by);
    if (!id) {
      run.fail("unit " + name, id.error());
      continue;
    }
    run.made("units");
    known->add(*id, name);
  }
  return {};
}

engine::BooksResult<void> groups(Run& run, Elements els) {
  using core::group::Nature;
  auto create = [&](const El& el, const std::string& name,
                    std::optional<core::GroupId> parent) -> std::expected<core::GroupId, std::string> {
    core::group::GroupInput in;
    in.name = name;
    in.parent = parent;
    if (!parent) {
      bool revenue = el.yes("ISREVENUE");
      bool positive = el.yes("ISDEEMEDPOSITIVE");
      in.nature =
          revenue ? (positive ? Nature::Expense : Nature::Income) : (positive ? Nature::Asset : Nature::Liability);
    }
    in.affects_gross_profit = el.yes("AFFECTSGROSSPROFIT");
    in.subledger = el.yes("ISSUBLEDGER");
    auto id = run.books.create_group(in, run.by);
    if (!id) return std::unexpected(id.error().text());
    return *id;
  };
  return detail::trees(
      run, els, "groups", [&] { return run.known.groups(); }, create);
}

// An opening balance as the summary says it: "25,000.00 Dr", "0.00".
std::string opening_text(const core::Decimal& amount) {
  if (amount.is_zero()) return "0.00";
  return core::money::fmt_inr(amount.abs()) + (amount.is_negative() ? " Cr" : " Dr");
}

// Whether any voucher of the books has a line on the ledger: its account over
// every date the books can hold.
engine::BooksResult<bool> has_vouchers(Run& run, core::LedgerId id) {
  QV_TRY(company, run.books.company());
  const engine::reports::Period all{company.books_from, *core::Date::from_ymd(9999, 12, 31)};
  QV_TRY(account,
         run.books.report(engine::reports::ReportRequest{engine::reports::ReportRequest::LedgerAccount{id, all}}));
  return std::ranges::any_of(account.rows, [](const engine::reports::Row& r) {
    return r.drill && std::holds_alternative<engine::reports::Drill::Voucher>(r.drill->v);
  });
}

// A ledger of the file that the books have already: it is kept, and so is its
// opening balance, except that one with a zero opening and no vouchers (the
// Cash of a new company) takes the file's opening. Either way the summary
// says what became of an opening that differs. An opening that does not read
// leaves the ledger as it is.
engine::BooksResult<void> existing_ledger(Run& run, const El& el, const std::string& name,
                                          const core::ledger::Ledger& ledger) {
  auto read = num(el.val("OPENINGBALANCE"));
  if (!read) return {};
  const core::Decimal file = -*read;
  const core::Decimal& books = ledger.input.opening;
  if (file == books) return {};
  bool take = books.is_zero();
  if (take) {
    QV_TRY(used, has_vouchers(run, ledger.id));
    take = !used;
  }
  if (!take) {
    run.report.openings.push_back("ledger " + name + " already existed with opening " + opening_text(books) +
                                  "; the file has " + opening_text(file));
    return {};
  }
  core::ledger::LedgerInput in = ledger.input;
  in.opening = file;
  // Refused (another user holds the ledger's edit lock, the amount is out of
  // range): a problem of the run, so nothing is posted.
  if (auto altered = run.books.alter_ledger(ledger.id, in, run.by); !altered) {
    run.fail("ledger " + name, altered.error());
    return {};
  }
  run.report.openings.push_back("opening of ledger " + name + " taken from the file: " + opening_text(file));
  return {};
}

engine::BooksResult<void> ledgers(Run& run, Elements els) {
  QV_TRY(groups, run.known.groups());
  // The records of the ledgers the books had, read when a ledger of the file
  // is found among them.
  std::optional<std::unordered_map<core::LedgerId, core::ledger::Ledger>> records;
  for (const El* el : els) {
    QV_TRY(known, run.known.ledgers());
    std::string name = el->name_of();
    if (const core::LedgerId* id = known->find(name)) {
      ++run.report.existing;
      if (!records) {
        QV_TRY(listed, run.books.ledgers());
        records.emplace();
        for (core::ledger::Ledger& l : listed) records->emplace(l.id, std::move(l));
      }
      // A ledger this run created (a name twice in the file) is not among them.
      if (auto it = records->find(*id); it != records->end()) {
        auto kept = existing_ledger(run, *el, name, it->second);
        if (!kept) return std::unexpected(std::move(kept.error()));
      }
      continue;
    }
    std::string parent = group_alias(el->val("PARENT"));
    if (parent.empty()) {
      run.note("ledger " + name + ": primary ledgers are not imported (the P&L account is computed)");
      continue;
    }
    const auto* group = groups->find(parent);
    if (!group) {
      run.fail("ledger " + name, "group " + core::text::quoted(parent) + " not found");
      continue;
    }
    auto in = core::ledger::LedgerInput::new_(name, *group);
    if (!fill_ledger(run, *el, name, in)) continue;
    auto id = run.books.create_ledger(in, run.by);
    if (!id) {
      run.fail("ledger " + name, id.error());
      continue;
    }
    run.made("ledgers");
    known->add(*id, name);
  }
  return {};
}

engine::BooksResult<void> voucher_types(Run& run, Elements els) {
  auto base_named = [](std::string_view text) -> std::optional<core::voucher::BaseKind> {
    for (auto k : core::voucher::all_base_kinds())
      if (same(core::voucher::display_name(k), text)) return k;
    return std::nullopt;
  };
  // The first element of each name, for following a type's parents in the file.
  Names<const El*> in_file;
  for (const El* e : els) in_file.add(e, e->name_of());
  for (const El* el : els) {
    QV_TRY(known, run.known.voucher_types());
    std::string name = el->name_of();
    if (known->find(name)) {
      ++run.report.existing;
      continue;
    }
    std::string parent = el->val("PARENT");
    auto base = base_named(parent);
    for (int lookups = 0; !base && lookups < 8; ++lookups) {
      const auto* next = in_file.find(parent);
      if (!next) break;
      parent = (*next)->val("PARENT");
      base = base_named(parent);
    }
    if (!base) {
      run.fail("voucher type " + name, "its type " + core::text::quoted(parent) + " is not one we know");
      continue;
    }
    engine::VoucherTypeInput in;
    in.name = name;
    in.base = *base;
    bool manual = core::text::eq_ignore_ascii_case(el->val("NUMBERINGMETHOD"), "manual");
    in.numbering.method = manual ? core::voucher::NumberingMethod::Manual : core::voucher::NumberingMethod::Auto;
    in.numbering.prefix.clear();
    in.numbering.suffix.clear();
    in.numbering.width = 0;
    in.numbering.start = 1;
    in.numbering.restart_each_fy = true;
    auto id = run.books.create_voucher_type(in, run.by);
    if (!id) {
      run.fail("voucher type " + name, id.error());
      continue;
    }
    run.made("voucher types");
    known->add(TypeOf{*id, *base}, name);
  }
  return {};
}

engine::BooksResult<void> cost_categories(Run& run, Elements els) {
  for (const El* el : els) {
    QV_TRY(known, run.known.cost_categories());
    std::string name = el->name_of();
    if (known->find(name)) {
      ++run.report.existing;
      continue;
    }
    auto id = run.books.create_cost_category(name, run.by);
    if (!id) {
      run.fail("cost category " + name, id.error());
      continue;
    }
    run.made("cost categories");
    known->add(*id, name);
  }
  return {};
}

}  // namespace interop::import
