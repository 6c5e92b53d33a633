/*
 * Turns a company's books into one XML text. `export_` first reads the master lists into
 * `Masters`, then `Doc` indexes them by id and writes the envelope, the masters and the vouchers
 * through the writer `W`, replacing ids by names on the way. `Doc` and its index only point into
 * `Masters`, which must stay alive and unchanged until the text is taken. The writer does not
 * check nesting, so each `open` needs a `close` of the same depth and tag, and `header`,
 * `masters`, the vouchers and `footer` must be called in that order.
 */
#include "interop/export.hpp"

#include <cstdio>
#include <unordered_map>
#include <vector>

#include "core/expected.hpp"
#include "core/voucher_kind.hpp"
#include "interop/xml.hpp"

namespace interop::export_ {

namespace {

using core::voucher::BaseKind;
using engine::Books;
using engine::BooksResult;

// The records of a master list by their `id` field, built once for the whole
// export: a voucher line names its ledger, item and godown by one look-up,
// never a search of the list. The first record of an id wins, as a search
// from the front would find it. It points into the list, which outlives it.
template <class List>
class ById {
 public:
  using Record = typename List::value_type;
  using IdT = decltype(Record::id);

  // The map keeps the addresses of the list's elements, so adding to or reordering the list after
  // this would break the look-ups.
  explicit ById(const List& list) {
    map_.reserve(list.size());
    // `emplace` leaves a key that is already there untouched, which is what makes the first record
    // of an id win.
    for (const Record& r : list) map_.emplace(r.id, &r);
  }

  // The record of `id`, or null.
  const Record* find(IdT id) const {
    auto it = map_.find(id);
    return it == map_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<IdT, const Record*> map_;
};

template <class List, class IdT>
const typename List::value_type* find(const ById<List>& index, IdT id) {
  return index.find(id);
}

// A ledger keeps its name inside `input`, so it needs this overload, which is preferred to the
// template below. Both must stand before `name_in`, whose unqualified call is looked up from where
// it is defined.
std::string name_of(const engine::Books::Ledger& l) { return l.input.name; }
template <class R>
std::string name_of(const R& r) {
  return r.name;
}

// `List` is the list type behind a `ById`, or the index itself, as `find` needs a `ById`. No id
// and an id without a record both give an empty text, so the caller writes an empty element and
// not an error.
template <class List, class IdT>
std::string name_in(const List& list, const std::optional<IdT>& id) {
  if (!id) return {};
  const auto* r = find(list, *id);
  return r ? name_of(*r) : std::string();
}

std::string_view yes_no(bool b) { return b ? "Yes" : "No"; }

// `amt`: the amount form of the negated amount.
std::string amt(const core::Decimal& d) { return amount_form(-d); }

std::string_view registration_text(core::ledger::GstRegistration r) {
  using R = core::ledger::GstRegistration;
  switch (r) {
    case R::Regular:
      return "Regular";
    case R::Composition:
      return "Composition";
    case R::Consumer:
      return "Consumer";
    case R::Unregistered:
      return "Unregistered";
    case R::Unknown:
      break;
  }
  // Reached for `Unknown` and for a value outside the enumerators. The switch has no `default`, so
  // a compiler can warn when a new enumerator is not handled; the text functions below follow the
  // same pattern.
  return "Unknown";
}

std::string_view duty_head(core::taxes::Duty d) {
  using D = core::taxes::Duty;
  switch (d) {
    case D::Cgst:
      return "CGST";
    case D::Sgst:
      return "SGST/UTGST";
    case D::Igst:
      return "IGST";
    case D::Cess:
      return "Cess";
    case D::Tds:
      break;
  }
  // TDS has no GST head. `ledgers` writes it as a tax type of its own and does not ask for its
  // head.
  return "";
}

std::string_view costing_text(core::inventory::Costing c) {
  using C = core::inventory::Costing;
  switch (c) {
    case C::Average:
      return "Avg. Cost";
    case C::LastPurchase:
      return "Last Purchase Cost";
    case C::Fifo:
      break;
  }
  return "FIFO";
}

std::string_view taxability(core::taxes::GstNature n) {
  using N = core::taxes::GstNature;
  switch (n) {
    case N::Exempt:
      return "Exempt";
    case N::NilRated:
      return "Nil Rated";
    case N::NonGst:
      return "Non-GST";
    case N::Taxable:
      break;
  }
  return "Taxable";
}

std::string days(uint16_t n) { return std::to_string(n) + " Days"; }

// Lines without direction of these kinds come in ("Yes", amount as stored).
bool comes_in(BaseKind k) {
  // Every kind not listed counts as going out. `item_line` falls back on this only when the line
  // itself has no direction.
  return k == BaseKind::Purchase || k == BaseKind::CreditNote || k == BaseKind::PurchaseOrder ||
         k == BaseKind::ReceiptNote || k == BaseKind::PhysicalStock;
}

// Everything the export reads before writing.
struct Masters {
  explicit Masters(core::company::Company c) : company(std::move(c)) {}
  core::company::Company company;
  std::vector<Books::Group> groups;
  std::vector<Books::Ledger> ledgers;
  std::vector<Books::VoucherType> types;
  std::vector<Books::Unit> units;
  std::vector<Books::Node<core::StockGroupId>> stock_groups;
  std::vector<Books::Node<core::StockCategoryId>> categories;
  std::vector<Books::Node<core::GodownId>> godowns;
  std::vector<Books::StockItem> items;
  std::vector<Books::CostCategory> cost_categories;
  std::vector<Books::CostCentre> centres;
};

// Each list is read once for the whole export, and the first call that fails ends the reading with
// its error, before any text is written.
BooksResult<Masters> read_masters(Books& books) {
  QV_TRY(company, books.company());
  Masters m(std::move(company));
  QV_TRY(groups, books.groups());
  m.groups = std::move(groups);
  QV_TRY(ledgers, books.ledgers());
  m.ledgers = std::move(ledgers);
  QV_TRY(types, books.voucher_types());
  m.types = std::move(types);
  QV_TRY(units, books.units());
  m.units = std::move(units);
  QV_TRY(sg, books.stock_groups());
  m.stock_groups = std::move(sg);
  QV_TRY(sc, books.stock_categories());
  m.categories = std::move(sc);
  QV_TRY(gd, books.godowns());
  m.godowns = std::move(gd);
  QV_TRY(items, books.stock_items());
  m.items = std::move(items);
  QV_TRY(cc, books.cost_categories());
  m.cost_categories = std::move(cc);
  QV_TRY(centres, books.cost_centres());
  m.centres = std::move(centres);
  return m;
}

// The master lists by id, each built once.
struct MasterIndex {
  // Each index points into the vector of the same name in `m`, so `m` must outlive this object.
  explicit MasterIndex(const Masters& m)
      : groups(m.groups),
        ledgers(m.ledgers),
        types(m.types),
        units(m.units),
        stock_groups(m.stock_groups),
        categories(m.categories),
        godowns(m.godowns),
        items(m.items),
        cost_categories(m.cost_categories),
        centres(m.centres) {}
  ById<std::vector<Books::Group>> groups;
  ById<std::vector<Books::Ledger>> ledgers;
  ById<std::vector<Books::VoucherType>> types;
  ById<std::vector<Books::Unit>> units;
  ById<std::vector<Books::Node<core::StockGroupId>>> stock_groups;
  ById<std::vector<Books::Node<core::StockCategoryId>>> categories;
  ById<std::vector<Books::Node<core::GodownId>>> godowns;
  ById<std::vector<Books::StockItem>> items;
  ById<std::vector<Books::CostCategory>> cost_categories;
  ById<std::vector<Books::CostCentre>> centres;
};

// Writes the document from the inside of the envelope. `header` leaves `REQUESTDATA` open at depth
// 3, so masters and vouchers start at depth 4 and their fields at depth 5.
class Doc {
 public:
  explicit Doc(const Masters& m) : m_(m), ix_(m) {}

  // A mutable reference, so that `export_` can move the text out; nothing should be written after
  // that.
  std::string& text() { return w_.text(); }

  // Leaves `ENVELOPE`, `BODY`, `IMPORTDATA` and `REQUESTDATA` open for the records; `footer`
  // closes these four, innermost first.
  void header() {
    w_.open(0, "ENVELOPE");
    w_.open(1, "HEADER");
    w_.val(2, "REQUEST", "Import Data");
    w_.close(1, "HEADER");
    w_.open(1, "BODY");
    w_.open(2, "IMPORTDATA");
    w_.open(3, "REQUESTDESC");
    w_.val(4, "REPORTNAME", "All Masters");
    w_.open(4, "STATICVARIABLES");
    w_.val(5, "SVCURRENTCOMPANY", m_.company.name);
    w_.close(4, "STATICVARIABLES");
    w_.close(3, "REQUESTDESC");
    w_.open(3, "REQUESTDATA");
  }

  void footer() {
    w_.close(3, "REQUESTDATA");
    w_.close(2, "IMPORTDATA");
    w_.close(1, "BODY");
    w_.close(0, "ENVELOPE");
  }

  // Lists that others refer to go first: groups before ledgers, units and the three trees before
  // stock items, cost categories before centres. Inside a tree the order of the list is kept, so a
  // child may come before its parent.
  void masters() {
    groups();
    units();
    ledgers();
    voucher_types();
    tree("STOCKGROUP", m_.stock_groups, ix_.stock_groups);
    tree("STOCKCATEGORY", m_.categories, ix_.categories);
    tree("GODOWN", m_.godowns, ix_.godowns);
    items();
    for (const auto& c : m_.cost_categories) {
      named("COSTCATEGORY", c.name, "");
      w_.close(4, "COSTCATEGORY");
    }
    for (const auto& c : m_.centres) {
      named("COSTCENTRE", c.name, "");
      const auto* cat = find(ix_.cost_categories, c.category);
      w_.val(5, "CATEGORY", cat ? cat->name : std::string());
      w_.val(5, "PARENT", name_in(ix_.centres, c.parent));
      w_.close(4, "COSTCENTRE");
    }
  }

  void voucher(const Books::Voucher& v) {
    const auto* type = find(ix_.types, v.draft.voucher_type);
    // A voucher whose type has no record is left out with no error, since neither its type name
    // nor its base kind could be given.
    if (!type) return;
    const auto& d = v.draft;
    // The writer puts tags out as they are, so a name inside an attribute has to be escaped here;
    // `val` escapes its value by itself.
    w_.open(4, "VOUCHER VCHTYPE=\"" + xml::esc(type->name) + "\" ACTION=\"Create\"");
    w_.val(5, "DATE", date_form(d.date));
    w_.val(5, "VOUCHERTYPENAME", type->name);
    w_.val(5, "VOUCHERNUMBER", v.number);
    w_.val(5, "REFERENCE", d.reference);
    w_.val(5, "NARRATION", d.narration);
    if (d.party) w_.val(5, "PARTYLEDGERNAME", name_in(ix_.ledgers, d.party));
    if (d.gst) {
      w_.val(5, "PLACEOFSUPPLY", d.gst->place_of_supply.name());
      w_.yn("ISREVERSECHARGEAPPLICABLE", d.gst->reverse_charge);
      // Of the system's own: whether the line amounts include the tax.
      w_.yn("ISTAXINCLUSIVE", d.gst->inclusive);
    }
    // An Optional or Cancelled voucher carries the standard mark, which other
    // programs skip it by, and its status in an element of the system's own.
    using core::voucher::Status;
    // A voucher with any other status gets neither the mark nor the status element.
    if (d.status == Status::Optional) {
      w_.yn("ISOPTIONAL", true);
      w_.val(5, "VOUCHERSTATUS", "Optional");
    } else if (d.status == Status::Cancelled) {
      w_.yn("ISCANCELLED", true);
      w_.val(5, "VOUCHERSTATUS", "Cancelled");
    }
    for (const auto& e : d.entries) entry(e);
    // The base kind goes along because a line without a direction takes it from the kind of its
    // voucher.
    for (const auto& line : d.inventory) item_line(type->base, line);
    w_.close(4, "VOUCHER");
  }

 private:
  // Opens a master at depth 4 and leaves it open: the caller adds the fields and closes it with
  // the same tag. The name goes out twice, as an attribute and as the first `NAME` of the list; an
  // alias becomes the second `NAME`, and an empty one is left out.
  void named(std::string_view tag, std::string_view name, std::string_view alias) {
    std::string open(tag);
    open += " NAME=\"" + xml::esc(name) + "\" ACTION=\"Create\"";
    w_.open(4, open);
    w_.open(5, "NAME.LIST");
    w_.val(6, "NAME", name);
    if (!alias.empty()) w_.val(6, "NAME", alias);
    w_.close(5, "NAME.LIST");
  }

  template <class IdT>
  void tree(std::string_view tag, const std::vector<Books::Node<IdT>>& nodes,
            const ById<std::vector<Books::Node<IdT>>>& index) {
    for (const auto& n : nodes) {
      named(tag, n.name, "");
      // Empty for a node at the top, and also when the parent's id is not in the list.
      w_.val(5, "PARENT", name_in(index, n.parent));
      w_.close(4, tag);
    }
  }

  void groups() {
    using core::group::Nature;
    for (const auto& g : m_.groups) {
      named("GROUP", g.name, "");
      w_.val(5, "PARENT", name_in(ix_.groups, g.parent));
      // The nature is spread over two flags: Income gives Yes and No, Expense Yes and Yes, Asset
      // No and Yes, and any other nature No and No.
      w_.yn("ISREVENUE", g.nature == Nature::Income || g.nature == Nature::Expense);
      w_.yn("ISDEEMEDPOSITIVE", g.nature == Nature::Asset || g.nature == Nature::Expense);
      w_.yn("AFFECTSGROSSPROFIT", g.affects_gross_profit);
      w_.yn("ISSUBLEDGER", g.subledger);
      w_.close(4, "GROUP");
    }
  }

  std::string symbol_of(core::UnitId id) const {
    const auto* u = find(ix_.units, id);
    return u ? u->input.symbol : std::string();
  }

  void units() {
    // Two passes over the same list, simple units first, so that a compound unit follows the
    // simple ones it is made of. A list of Box of 12, Nos, Box goes out as Nos, Box, Box of 12.
    for (bool compound : {false, true}) {
      for (const auto& u : m_.units) {
        if (u.input.compound.has_value() != compound) continue;
        named("UNIT", u.input.symbol, "");
        w_.val(5, "ORIGINALNAME", u.input.formal_name);
        w_.val(5, "DECIMALPLACES", std::to_string(u.input.decimals));
        w_.yn("ISSIMPLEUNIT", !compound);
        if (compound) {
          // The filter above lets only units with a `compound` value through in this pass, which
          // is what allows the dereference.
          w_.val(5, "BASEUNITS", symbol_of(u.input.compound->first));
          w_.val(5, "ADDITIONALUNITS", symbol_of(u.input.compound->second));
          w_.val(5, "CONVERSION", plain(u.input.compound->factor));
        }
        w_.close(4, "UNIT");
      }
    }
  }

  void ledgers() {
    for (const auto& l : m_.ledgers) {
      const auto& in = l.input;
      named("LEDGER", in.name, in.alias);
      const auto* g = find(ix_.groups, in.group);
      w_.val(5, "PARENT", g ? g->name : std::string());
      // Negated like the entries: a debit opening of 150.5 is written "-150.50".
      w_.val(5, "OPENINGBALANCE", amt(in.opening));
      w_.yn("ISBILLWISEON", in.bill_wise);
      // Left out when no period is set, while a period of zero days is still written as "0 Days".
      if (in.credit_days) w_.val(5, "BILLCREDITPERIOD", days(*in.credit_days));
      w_.yn("ISCOSTCENTRESON", in.cost_centres);
      w_.val(5, "GSTREGISTRATIONTYPE", registration_text(in.gst_registration));
      if (in.gstin) w_.val(5, "PARTYGSTIN", in.gstin->str());
      if (in.state) w_.val(5, "LEDSTATENAME", in.state->name());
      if (in.pan) w_.val(5, "INCOMETAXNUMBER", in.pan->str());
      if (!in.address.empty()) {
        w_.open(5, "ADDRESS.LIST");
        w_.val(6, "ADDRESS", in.address);
        w_.close(5, "ADDRESS.LIST");
      }
      if (!in.pincode.empty()) w_.val(5, "PINCODE", in.pincode);
      // A ledger without a duty gets neither element. Tds gives `TAXTYPE` TDS alone; Cgst gives
      // GST with the head CGST.
      if (in.duty) {
        bool tds = *in.duty == core::taxes::Duty::Tds;
        w_.val(5, "TAXTYPE", tds ? "TDS" : "GST");
        if (!tds) w_.val(5, "GSTDUTYHEAD", duty_head(*in.duty));
      }
      w_.close(4, "LEDGER");
    }
  }

  void voucher_types() {
    for (const auto& t : m_.types) {
      // Only the definition is skipped. Vouchers of a seeded type are still written, because the
      // index holds all types.
      if (t.seeded) continue;
      named("VOUCHERTYPE", t.name, "");
      w_.val(5, "PARENT", core::voucher::display_name(t.base));
      // Every method other than Manual goes out as Automatic.
      bool manual = t.numbering.method == core::voucher::NumberingMethod::Manual;
      w_.val(5, "NUMBERINGMETHOD", manual ? "Manual" : "Automatic");
      w_.close(4, "VOUCHERTYPE");
    }
  }

  void items() {
    for (const auto& it : m_.items) {
      const auto& in = it.input;
      // Looked up once per item, as the base unit and each opening line below need it.
      std::string unit = symbol_of(in.unit);
      named("STOCKITEM", in.name, in.alias);
      w_.val(5, "PARENT", name_in(ix_.stock_groups, in.group));
      w_.val(5, "CATEGORY", name_in(ix_.categories, in.category));
      w_.val(5, "BASEUNITS", unit);
      w_.yn("ISBATCHWISEON", in.batches);
      w_.val(5, "COSTINGMETHOD", costing_text(in.costing));
      w_.open(5, "GSTDETAILS.LIST");
      w_.val(6, "HSNCODE", in.hsn);
      w_.val(6, "TAXABILITY", taxability(in.gst_nature));
      w_.open(6, "STATEWISEDETAILS.LIST");
      w_.open(7, "RATEDETAILS.LIST");
      // The item's single rate is written under the IGST head alone, with no split into other
      // heads.
      w_.val(8, "GSTRATEDUTYHEAD", "IGST");
      w_.val(8, "GSTRATE", plain(in.gst_rate));
      w_.close(7, "RATEDETAILS.LIST");
      w_.close(6, "STATEWISEDETAILS.LIST");
      w_.close(5, "GSTDETAILS.LIST");
      for (const auto& o : in.opening) {
        w_.open(5, "BATCHALLOCATIONS.LIST");
        // `godown` is a plain id, and template deduction does not convert it to the optional
        // `name_in` takes, hence the explicit wrap.
        w_.val(6, "GODOWNNAME", name_in(ix_.godowns, std::optional(o.godown)));
        w_.val(6, "BATCHNAME", o.batch ? *o.batch : std::string("Primary Batch"));
        // The unit is part of the text: 10 at a rate of 12.50 in kg gives "10 kg" and "12.5/kg".
        w_.val(6, "OPENINGBALANCE", plain(o.qty) + " " + unit);
        w_.val(6, "OPENINGRATE", plain(o.rate) + "/" + unit);
        w_.close(5, "BATCHALLOCATIONS.LIST");
      }
      w_.close(4, "STOCKITEM");
    }
  }

  void entry(const core::voucher::Entry& e) {
    w_.open(5, "ALLLEDGERENTRIES.LIST");
    w_.val(6, "LEDGERNAME", name_in(ix_.ledgers, std::optional(e.ledger)));
    // The flag follows the stored sign and the amount the negated one: a debit of 100 gives Yes
    // and "-100.00", a credit of 100 No and "100.00". Zero counts as No.
    w_.val(6, "ISDEEMEDPOSITIVE", yes_no(e.amount > core::Decimal()));
    w_.val(6, "AMOUNT", amt(e.amount));
    for (const auto& b : e.bills) {
      w_.open(6, "BILLALLOCATIONS.LIST");
      w_.val(7, "NAME", b.name);
      w_.val(7, "BILLTYPE", core::voucher::bill_kind_label(b.kind));
      if (b.due_days) w_.val(7, "BILLCREDITPERIOD", days(*b.due_days));
      w_.val(7, "AMOUNT", amt(b.amount));
      w_.close(6, "BILLALLOCATIONS.LIST");
    }
    // The allocations grouped by their centre's category, in order of first use.
    struct Group {
      std::string category;
      std::vector<const core::voucher::CentreAlloc*> allocs;
    };
    // Groups are matched by category name, not id. Centres under Regions, Departments, Regions
    // give two groups, the first holding the first and third allocation. The stored pointers lead
    // into `e.centres`, which does not change here.
    std::vector<Group> by_category;
    for (const auto& c : e.centres) {
      const auto* centre = find(ix_.centres, c.centre);
      // Stays empty when the centre or its category is not found, so all such allocations share
      // one group with an empty name.
      std::string cat;
      if (centre) {
        const auto* k = find(ix_.cost_categories, centre->category);
        if (k) cat = k->name;
      }
      // Searched anew for each allocation, because `emplace_back` may move the groups and leave an
      // older pointer dangling.
      Group* g = nullptr;
      for (auto& x : by_category)
        if (x.category == cat) g = &x;
      if (!g) g = &by_category.emplace_back(Group{std::move(cat), {}});
      g->allocs.push_back(&c);
    }
    for (const auto& g : by_category) {
      w_.open(6, "CATEGORYALLOCATIONS.LIST");
      w_.val(7, "CATEGORY", g.category);
      for (const auto* c : g.allocs) {
        w_.open(7, "COSTCENTREALLOCATIONS.LIST");
        w_.val(8, "NAME", name_in(ix_.centres, std::optional(c->centre)));
        w_.val(8, "AMOUNT", amt(c->amount));
        w_.close(7, "COSTCENTREALLOCATIONS.LIST");
      }
      w_.close(6, "CATEGORYALLOCATIONS.LIST");
    }
    w_.close(5, "ALLLEDGERENTRIES.LIST");
  }

  // Writes one stock line of a voucher. A direction on the line decides both the tag and the flag,
  // overriding the voucher's kind; without one the general tag is used and `comes_in` decides the
  // flag.
  void item_line(BaseKind base, const core::inventory::InventoryLine& line) {
    using core::inventory::Direction;
    std::string_view tag = "ALLINVENTORYENTRIES.LIST";
    bool in = comes_in(base);
    if (line.direction == Direction::In) {
      tag = "INVENTORYENTRIESIN.LIST";
      in = true;
    } else if (line.direction == Direction::Out) {
      tag = "INVENTORYENTRIESOUT.LIST";
      in = false;
    }
    const auto* item = find(ix_.items, line.item);
    // A line whose item has no record is still written, with an empty item name and no unit after
    // its quantity and rate.
    std::string unit = item ? symbol_of(item->input.unit) : std::string();
    std::string amount = amount_form(in ? line.amount : -line.amount);
    std::string qty = plain(line.qty) + " " + unit;
    w_.open(5, tag);
    w_.val(6, "STOCKITEMNAME", item ? item->input.name : std::string());
    w_.val(6, "ISDEEMEDPOSITIVE", yes_no(in));
    w_.val(6, "RATE", plain(line.rate) + "/" + unit);
    if (!line.discount_pct.is_zero()) w_.val(6, "DISCOUNT", plain(line.discount_pct));
    if (line.gst) {  // of the system's own: the line's GST terms as posted, which the item may since have changed
      w_.val(6, "LINEGSTRATE", plain(line.gst->rate));
      w_.val(6, "LINETAXABILITY", taxability(line.gst->nature));
    }
    w_.val(6, "AMOUNT", amount);
    w_.val(6, "ACTUALQTY", qty);
    w_.val(6, "BILLEDQTY", qty);
    // The note the line was invoiced from (an element of this system's own).
    if (line.tracking) w_.val(6, "TRACKINGNUMBER", *line.tracking);
    // A line has one godown and at most one batch, so this single block repeats the line's whole
    // amount and quantity.
    w_.open(6, "BATCHALLOCATIONS.LIST");
    w_.val(7, "GODOWNNAME", name_in(ix_.godowns, std::optional(line.godown)));
    w_.val(7, "BATCHNAME", line.batch ? *line.batch : std::string("Primary Batch"));
    w_.val(7, "AMOUNT", amount);
    w_.val(7, "ACTUALQTY", qty);
    w_.close(6, "BATCHALLOCATIONS.LIST");
    w_.close(5, tag);
  }

  // A reference, not a copy: the `Masters` given to the constructor must live as long as this
  // object.
  const Masters& m_;
  const MasterIndex ix_;
  W w_;
};

}  // namespace

void W::open(int depth, std::string_view tag) {
  indent(depth);
  out_ += '<';
  out_ += tag;
  out_ += ">\n";
}

void W::close(int depth, std::string_view tag) {
  indent(depth);
  out_ += "</";
  // Lets the caller pass the same text as to `open`: "VOUCHER VCHTYPE=..." closes as "VOUCHER".
  // Without a blank `find` gives `npos` and the whole tag is taken.
  out_ += tag.substr(0, tag.find(' '));
  out_ += ">\n";
}

// The tag is repeated in full in the closing part, so unlike the one for `open` it must not carry
// attributes. An empty value still gives a pair of tags.
void W::val(int depth, std::string_view tag, std::string_view value) {
  indent(depth);
  out_ += '<';
  out_ += tag;
  out_ += '>';
  out_ += xml::esc(value);
  out_ += "</";
  out_ += tag;
  out_ += ">\n";
}

// The depth is fixed, so this fits only direct fields of a master or voucher; deeper flags go
// through `val` and `yes_no`.
void W::yn(std::string_view tag, bool flag) { val(5, tag, yes_no(flag)); }

std::string amount_form(const core::Decimal& d) {
  // Rounding comes first, so that setting the scale only has to pad: 20 becomes "20.00". If the
  // scale cannot be set, the rounded value is written as it is.
  core::Decimal r = d.round_dp(2);
  if (auto two = r.with_scale(2)) return two->to_string();
  return r.to_string();
}

// Drops trailing zeros, so 18.00 gives "18" and 12.50 gives "12.5", while 0.125 keeps its three
// places.
std::string plain(const core::Decimal& d) { return d.normalize().to_string(); }

std::string date_form(core::Date d) {
  // A four-digit year needs eight characters and the terminator; `snprintf` would cut a longer
  // text rather than write past the buffer.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", d.year(), d.month(), d.day());
  return buf;
}

BooksResult<std::string> export_(Books& books, std::optional<std::pair<core::Date, core::Date>> period) {
  QV_TRY(m, read_masters(books));
  Doc doc(m);
  doc.header();
  doc.masters();
  // Without a period the export runs from the start of the books to the last four-digit year; a
  // given period replaces both ends. Masters are written in full either way.
  core::Date from = m.company.books_from;
  core::Date to = *core::Date::from_ymd(9999, 12, 31);
  if (period) std::tie(from, to) = *period;
  // An error here returns at once and drops the text built so far, so the caller gets a whole
  // document or none.
  QV_TRY(vouchers, books.vouchers_between(from, to));
  for (const auto& v : vouchers) doc.voucher(v);
  doc.footer();
  // `text` returns a reference, so without the move the whole document would be copied.
  return std::move(doc.text());
}

std::string file_name(std::string_view company_name, std::string_view stamp) {
  std::string out;
  // Five is the "-" and ".xml". The mapped name is never longer than the original, as each byte
  // gives one character or none.
  out.reserve(company_name.size() + stamp.size() + 5);
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are dropped; its first byte gives
  // the "-". So C3 A9 becomes a single "-". The letter ranges are compared directly, which keeps
  // the result independent of the locale.
  for (char c : company_name) {
    if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) out += '-';  // one "-" per character
  }
  out += '-';
  out += stamp;
  out += ".xml";
  return out;
}

}  // namespace interop::export_
