#pragma once
// A generated interchange file of a company's size, for the tests and the
// interchange benchmark: units (a compound one before its parts), account
// groups in chains whose members are listed child first in every other chain,
// ledgers under them (half bill-wise with opening bills, some with GST and
// mailing details), a voucher type of our own, stock trees listed child first,
// stock items with opening stock, cost centres, and vouchers of seven kinds
// (sales and purchases with item lines when there are items). A few elements
// make notes: a primary ledger, a GSTIN that does not check, a short pincode,
// cancelled vouchers, and masters named like those of a new company (counted
// as existing). With `faults` the file also holds elements that make
// problems: a group cycle, a missing parent, a ledger under a missing group, a
// compound unit without its parts and vouchers naming what does not exist.
//
//   std::string xml = interop::testing::generated_file({.ledgers = 5000, .vouchers = 5000});

#include <cstdint>
#include <string>

namespace interop::testing {

struct FileShape {
  int groups = 100;  // new account groups, in chains of `depth`
  int depth = 10;
  int ledgers = 1000;
  int items = 0;  // stock items (and their stock groups, categories, godowns)
  int vouchers = 1000;
  bool faults = false;
};

namespace gen_detail {

inline std::string num5(int n) {
  std::string s = std::to_string(n);
  return std::string(s.size() < 5 ? 5 - s.size() : 0, '0') + s;
}

// Deterministic small numbers from an index.
inline uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// "-1234.50" style amounts from a seed: 10.00 to 99,999.99.
inline std::string amount(uint32_t seed) {
  uint32_t paise = 1000 + mix(seed) % 9999000;
  std::string p = std::to_string(paise % 100);
  return std::to_string(paise / 100) + "." + (p.size() < 2 ? "0" + p : p);
}

inline std::string neg(const std::string& a) { return "-" + a; }

// A date of the year from 1 April 2026, as YYYYMMDD.
inline std::string date_of(int i) {
  static constexpr int kDays[] = {30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 28, 31};
  int day = i % 365;
  int month = 0;
  while (day >= kDays[month]) day -= kDays[month++];
  int m = month + 4, y = 2026;
  if (m > 12) m -= 12, y = 2027;
  std::string mm = std::to_string(m), dd = std::to_string(day + 1);
  return std::to_string(y) + (mm.size() < 2 ? "0" : "") + mm + (dd.size() < 2 ? "0" : "") + dd;
}

}  // namespace gen_detail

inline std::string generated_file(const FileShape& f) {
  using namespace gen_detail;
  std::string x;
  x.reserve(static_cast<std::size_t>(f.vouchers) * 1400 + static_cast<std::size_t>(f.ledgers) * 500 + 100000);
  x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ENVELOPE>\n<HEADER><VERSION>1</VERSION></HEADER>\n<BODY><DATA>\n";
  auto el = [&](const std::string& tag, const std::string& name, const std::string& inner) {
    x += "<" + tag + " NAME=\"" + name + "\">" + inner + "</" + tag + ">\n";
  };
  auto kid = [](const std::string& tag, const std::string& text) { return "<" + tag + ">" + text + "</" + tag + ">"; };

  // Units: the compound first, then its parts.
  x += "<MESSAGE>\n";
  el("UNIT", "Box of 12",
     kid("ISSIMPLEUNIT", "No") + kid("BASEUNITS", "Box") + kid("ADDITIONALUNITS", "Nos") + kid("CONVERSION", "12"));
  el("UNIT", "Nos", kid("ISSIMPLEUNIT", "Yes") + kid("DECIMALPLACES", "0"));
  el("UNIT", "kg", kid("ISSIMPLEUNIT", "Yes") + kid("DECIMALPLACES", "3") + kid("ORIGINALNAME", "Kilogram"));
  el("UNIT", "Box", kid("ISSIMPLEUNIT", "Yes"));
  el("UNIT", "NOS", kid("ISSIMPLEUNIT", "Yes"));  // the same as Nos: existing
  if (f.faults)
    el("UNIT", "Crate", kid("ISSIMPLEUNIT", "No") + kid("BASEUNITS", "Pallet") + kid("ADDITIONALUNITS", "Nos"));
  x += "</MESSAGE>\n";

  // Groups: chain c holds "Group c.0" (under a reserved group) to
  // "Group c.{depth-1}", each under the one before; odd chains are listed
  // deepest first, so their parents come after their children.
  static const char* kTops[] = {"Sundry Debtors",    "Sundry Creditors", "Indirect Expenses",
                                "Income (Indirect)", "Current Assets",   "Capital Account"};
  const int depth = f.depth < 1 ? 1 : f.depth;
  const int chains = (f.groups + depth - 1) / depth;
  auto group_name = [](int c, int level) { return "Group " + std::to_string(c) + "." + std::to_string(level); };
  auto chain_len = [&](int c) { return c == chains - 1 ? f.groups - c * depth : depth; };
  x += "<MESSAGE>\n";
  for (int c = 0; c < chains; ++c) {
    const int len = chain_len(c);
    for (int k = 0; k < len; ++k) {
      int level = c % 2 ? len - 1 - k : k;
      std::string parent = level == 0 ? kTops[c % 6] : group_name(c, level - 1);
      el("GROUP", group_name(c, level), kid("PARENT", parent) + kid("ISBILLWISEON", "No"));
    }
  }
  el("GROUP", "Branch Offices", kid("PARENT", "Primary") + kid("ISREVENUE", "No") + kid("ISDEEMEDPOSITIVE", "Yes"));
  el("GROUP", " sundry debtors ", kid("PARENT", "Current Assets"));  // existing
  if (f.faults) {
    el("GROUP", "Loop A", kid("PARENT", "Loop B"));
    el("GROUP", "Loop B", kid("PARENT", "Loop A"));
    el("GROUP", "Orphan", kid("PARENT", "Nowhere"));
    el("GROUP", "Branch Offices", kid("PARENT", "Primary"));  // a second new one of the name
  }
  x += "</MESSAGE>\n";

  // Ledgers: the fixed ones the vouchers use, then the parties.
  auto ledger_group = [&](int i) {
    if (chains == 0) return std::string(kTops[i % 2]);
    int c = i % chains;
    return group_name(c, (i / chains) % chain_len(c));
  };
  const std::string bank[] = {"Bank One", "Bank Two"};
  x += "<MESSAGE>\n";
  for (const auto& b : bank) el("LEDGER", b, kid("PARENT", "Bank Accounts") + kid("OPENINGBALANCE", "-500000.00"));
  el("LEDGER", "Sales A/c", kid("PARENT", "Sales Accounts"));
  el("LEDGER", "Purchase A/c", kid("PARENT", "Purchase Accounts"));
  el("LEDGER", "Output CGST",
     kid("PARENT", "Duties &amp; Taxes") + kid("TAXTYPE", "GST") + kid("GSTDUTYHEAD", "Central Tax"));
  el("LEDGER", "Rent", kid("PARENT", "Indirect Expenses") + kid("ISCOSTCENTRESON", "Yes"));
  el("LEDGER", "Profit &amp; Loss A/c", kid("PARENT", ""));  // primary: a note
  el("LEDGER", "CASH", kid("PARENT", "Cash-in-Hand"));
  const int parties = f.ledgers;
  auto party = [&](int i) { return "Party " + num5(i); };
  auto bill_wise = [&](int i) { return i % 2 == 0; };
  for (int i = 0; i < parties; ++i) {
    std::string inner = "<NAME.LIST><NAME>" + party(i) + "</NAME><NAME>P" + std::to_string(i) + "</NAME></NAME.LIST>";
    inner += kid("PARENT", ledger_group(i));
    std::string open = amount(static_cast<uint32_t>(i) * 7 + 1);
    bool debtor = i % 4 < 2;
    inner += kid("OPENINGBALANCE", debtor ? neg(open) : open);
    if (bill_wise(i)) {
      inner += kid("ISBILLWISEON", "Yes") + kid("BILLCREDITPERIOD", std::to_string(15 + i % 4 * 15) + " Days");
      inner += "<BILLALLOCATIONS.LIST>" + kid("NAME", "OB-" + std::to_string(i)) + kid("BILLDATE", "20260331") +
               kid("OPENINGBALANCE", debtor ? neg(open) : open) + "</BILLALLOCATIONS.LIST>";
    }
    if (i % 10 == 3) {
      inner +=
          kid("GSTREGISTRATIONTYPE", "Regular") + kid("PARTYGSTIN", i == 3 ? "27AAPFU0939F1ZX" : "27AAPFU0939F1ZV");
      inner += kid("LEDSTATENAME", "Maharashtra");
    }
    if (i % 10 == 7) {
      inner += "<LEDMAILINGDETAILS.LIST><ADDRESS.LIST><ADDRESS>" + std::to_string(i) +
               " Market Road</ADDRESS><ADDRESS>Pune</ADDRESS></ADDRESS.LIST>" + kid("STATE", "Maharashtra") +
               kid("PINCODE", i == 7 ? "41100" : "411001") + "</LEDMAILINGDETAILS.LIST>";
    }
    el("LEDGER", party(i), inner);
  }
  el("LEDGER", "party 00000", kid("PARENT", "Sundry Debtors"));  // a second element of one name: existing
  if (f.faults) el("LEDGER", "Lost Party", kid("PARENT", "No Such Group"));
  el("VOUCHERTYPE", "Counter Sale", kid("PARENT", "Shop Sale") + kid("NUMBERINGMETHOD", "Manual"));
  el("VOUCHERTYPE", "Shop Sale", kid("PARENT", "Sales"));
  x += "</MESSAGE>\n";

  // Inventory: stock groups and godowns child first, items with opening stock.
  const int items = f.items;
  if (items > 0) {
    x += "<MESSAGE>\n";
    el("STOCKGROUP", "Fasteners", kid("PARENT", "Hardware"));
    el("STOCKGROUP", "Hardware", kid("PARENT", "Primary"));
    el("STOCKGROUP", "Paints", kid("PARENT", ""));
    el("STOCKCATEGORY", "Imported", kid("PARENT", ""));
    el("GODOWN", "Shelf 2", kid("PARENT", "Back Room"));
    el("GODOWN", "Back Room", kid("PARENT", "Main Location"));
    static const char* kStockGroups[] = {"Fasteners", "Hardware", "Paints"};
    for (int i = 0; i < items; ++i) {
      std::string inner = kid("PARENT", kStockGroups[i % 3]) + kid("CATEGORY", i % 2 ? "Imported" : "Primary");
      inner += kid("BASEUNITS", i % 5 == 0 ? "kg" : "Nos");
      inner += "<GSTDETAILS.LIST>" + kid("HSNCODE", std::to_string(7300 + i % 90)) +
               kid("TAXABILITY", i % 2 ? "Exempt" : "Nil Rated") + "</GSTDETAILS.LIST>";
      inner += kid("COSTINGMETHOD", i % 3 == 0 ? "Avg. Cost" : "FIFO");
      inner += "<BATCHALLOCATIONS.LIST>" + kid("GODOWNNAME", i % 2 ? "Shelf 2" : "Main Location") +
               kid("OPENINGBALANCE", "100000 Nos") + kid("OPENINGRATE", std::to_string(10 + i % 40) + ".50/Nos") +
               "</BATCHALLOCATIONS.LIST>";
      el("STOCKITEM", "Item " + num5(i), inner);
    }
    x += "</MESSAGE>\n";
  }
  x += "<MESSAGE>\n";
  el("COSTCATEGORY", "Regions", "");
  el("COSTCENTRE", "Pune East", kid("PARENT", "Pune") + kid("CATEGORY", "Regions"));
  el("COSTCENTRE", "Pune", kid("PARENT", "") + kid("CATEGORY", "Regions"));
  el("COSTCENTRE", "Head Office", kid("PARENT", ""));
  x += "</MESSAGE>\n";

  // Vouchers, a debit written negative.
  auto entry = [&](const std::string& ledger, const std::string& amt, bool debit, const std::string& extra = "") {
    return "<ALLLEDGERENTRIES.LIST>" + kid("LEDGERNAME", ledger) + kid("ISDEEMEDPOSITIVE", debit ? "Yes" : "No") +
           kid("AMOUNT", debit ? neg(amt) : amt) + extra + "</ALLLEDGERENTRIES.LIST>";
  };
  auto bill = [&](const std::string& type, const std::string& name, const std::string& amt, bool debit) {
    return "<BILLALLOCATIONS.LIST>" + kid("NAME", name) + kid("BILLTYPE", type) +
           kid("AMOUNT", debit ? neg(amt) : amt) + "</BILLALLOCATIONS.LIST>";
  };
  auto items_line = [&](int i, bool sale, std::string& total) {
    int item = static_cast<int>(mix(static_cast<uint32_t>(i)) % static_cast<uint32_t>(items));
    int qty = 1 + static_cast<int>(mix(static_cast<uint32_t>(i) + 11) % 20);
    int rate = 20 + item % 50;
    total = std::to_string(qty * rate) + ".00";
    std::string q = std::to_string(qty) + " Nos";
    return "<ALLINVENTORYENTRIES.LIST>" + kid("STOCKITEMNAME", "Item " + num5(item)) +
           kid("ISDEEMEDPOSITIVE", sale ? "No" : "Yes") + kid("RATE", std::to_string(rate) + ".00/Nos") +
           kid("ACTUALQTY", q) + kid("BILLEDQTY", q) + kid("AMOUNT", sale ? total : neg(total)) +
           "<BATCHALLOCATIONS.LIST>" + kid("GODOWNNAME", item % 2 ? "Shelf 2" : "Main Location") +
           kid("BATCHNAME", "Primary Batch") + kid("ACTUALQTY", q) + kid("AMOUNT", sale ? total : neg(total)) +
           "</BATCHALLOCATIONS.LIST><ACCOUNTINGALLOCATIONS.LIST>" +
           kid("LEDGERNAME", sale ? "Sales A/c" : "Purchase A/c") + kid("AMOUNT", sale ? total : neg(total)) +
           "</ACCOUNTINGALLOCATIONS.LIST></ALLINVENTORYENTRIES.LIST>";
  };
  static const char* kKinds[] = {"Sales", "Purchase", "Receipt", "Payment", "Contra", "Journal", "Credit Note"};
  static const char* kPrefix[] = {"S", "P", "R", "Y", "C", "J", "N"};
  auto party_of = [&](int i) {
    return parties > 0 ? static_cast<int>(mix(static_cast<uint32_t>(i) * 3 + 5) % static_cast<uint32_t>(parties)) : 0;
  };
  auto number_of = [&](int i) { return std::string(kPrefix[i % 7]) + "-" + std::to_string(i / 7 + 1); };
  x += "<MESSAGE>\n";
  for (int i = 0; i < f.vouchers; ++i) {
    const int kind = i % 7;
    // A receipt settles the sale two vouchers before it: same party and amount.
    const int p = party_of(kind == 2 ? i - 2 : i);
    const std::string who = parties > 0 ? party(p) : "CASH";
    const bool bills = parties > 0 && bill_wise(p);
    const uint32_t seed = static_cast<uint32_t>(kind == 2 ? i - 2 : i) * 13 + 2;
    std::string amt = amount(seed);
    std::string body, number = number_of(i);
    std::string type = kKinds[kind];
    switch (kind) {
      case 0:    // a sale, with an item line when there are items
      case 1: {  // a purchase
        bool sale = kind == 0;
        std::string lines;
        if (items > 0) lines = items_line(i, sale, amt);
        std::string b = bills ? bill("New Ref", number, amt, sale) : "";
        body = entry(who, amt, sale, b);
        if (items > 0) body += lines;
        else body += entry(sale ? "Sales A/c" : "Purchase A/c", amt, !sale);
        if (sale && i % 11 == 0) type = "Counter Sale";
        break;
      }
      case 2: {  // a receipt against the sale's bill
        if (items > 0) items_line(i - 2, true, amt);
        body = entry(bank[i % 2], amt, true) +
               entry(who, amt, false, bills ? bill("Agst Ref", number_of(i - 2), amt, false) : "");
        break;
      }
      case 3: {  // a payment of rent over two cost centres
        const int half = i % 50 + 1;
        std::string rest = amount(seed);
        amt = rest.substr(0, rest.find('.'));
        amt = std::to_string(std::stoll(amt) + half) + rest.substr(rest.find('.'));
        std::string centres = "<CATEGORYALLOCATIONS.LIST>" + kid("CATEGORY", "Regions") +
                              "<COSTCENTREALLOCATIONS.LIST>" + kid("NAME", "Pune East") +
                              kid("AMOUNT", neg(std::to_string(half) + ".00")) +
                              "</COSTCENTREALLOCATIONS.LIST><COSTCENTREALLOCATIONS.LIST>" + kid("NAME", "Pune") +
                              kid("AMOUNT", neg(rest)) + "</COSTCENTREALLOCATIONS.LIST></CATEGORYALLOCATIONS.LIST>";
        body = entry("Rent", amt, true, centres) + entry(bank[i % 2], amt, false);
        break;
      }
      case 4:  // a contra between the banks
        body = entry(bank[i % 2], amt, true) + entry(bank[(i + 1) % 2], amt, false);
        break;
      case 5: {  // a journal between two parties, on account
        int q = parties > 0 ? (p + 1) % parties : 0;
        body = entry(who, amt, true, bills ? bill("On Account", number, amt, true) : "") +
               entry(parties > 0 ? party(q) : "Rent", amt, false,
                     parties > 0 && bill_wise(q) ? bill("On Account", number, amt, false) : "");
        break;
      }
      default:  // a credit note opening a bill of its own
        body = entry("Sales A/c", amt, true) + entry(who, amt, false, bills ? bill("New Ref", number, amt, false) : "");
        break;
    }
    std::string head =
        kid("DATE", date_of(static_cast<int>(static_cast<long long>(i) * 365 / (f.vouchers > 0 ? f.vouchers : 1)))) +
        kid("VOUCHERTYPENAME", type) + kid("VOUCHERNUMBER", number) + kid("PARTYLEDGERNAME", who) +
        kid("NARRATION", "generated " + std::to_string(i));
    if (i % 1000 == 999 && kind != 0) head += kid("ISCANCELLED", "Yes");
    if (f.faults && i % 997 == 500) body += entry("Ghost Ledger", "1.00", true);
    x += "<VOUCHER VCHTYPE=\"" + type + "\" ACTION=\"Create\">" + head + body + "</VOUCHER>\n";
  }
  if (f.faults) {
    x += "<VOUCHER>" + kid("DATE", "20260501") + kid("VOUCHERTYPENAME", "Nonesuch") + "</VOUCHER>\n";
    x += "<VOUCHER>" + kid("DATE", "2026-05-01") + kid("VOUCHERTYPENAME", "Journal") + entry("Rent", "1.00", true) +
         entry("CASH", "1.00", false) + "</VOUCHER>\n";
    x += "<VOUCHER>" + kid("DATE", "20260501") + kid("VOUCHERTYPENAME", "Journal") + entry("Rent", "12.5%", true) +
         "</VOUCHER>\n";
  }
  x += "</MESSAGE>\n</DATA></BODY>\n</ENVELOPE>\n";
  return x;
}

}  // namespace interop::testing
