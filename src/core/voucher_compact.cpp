#include "core/voucher_compact.hpp"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "core/tax_id.hpp"

namespace core::voucher {

namespace {
// Its own namespace: the names are short and the sources of a library share
// a translation unit in the unity build.
namespace compact {

// A cursor over the text. Every reader consumes what it read and answers
// false on anything outside the writer's form (the position is then of no
// further use: the whole read gives up).
class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  bool at_end() const { return i_ == t_.size(); }

  // The exact characters of the literal `s` (its length known when
  // compiled, so the comparison is a few machine words).
  template <std::size_t N>
  bool lit(const char (&s)[N]) {
    constexpr std::size_t n = N - 1;
    if (t_.size() - i_ < n || std::memcmp(t_.data() + i_, s, n) != 0) return false;
    i_ += n;
    return true;
  }

  // Whether the literal `s` comes next, consumed if so.
  template <std::size_t N>
  bool next_is(const char (&s)[N]) {
    return lit(s);
  }

  // A string value as JSON reads it: bytes of well-formed UTF-8 (Unicode's
  // table of well-formed byte sequences, as the JSON parser checks them), no
  // control character, the escapes of one character; a `\u` escape is left
  // to the JSON layer.
  bool str(std::string& out) {
    if (!lit("\"")) return false;
    out.clear();
    std::size_t run = i_;  // start of the plain bytes not yet copied
    while (i_ < t_.size()) {
      const auto c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') {
        out.append(t_.substr(run, i_ - run));
        ++i_;
        return true;
      }
      if (c == '\\') {
        out.append(t_.substr(run, i_ - run));
        if (i_ + 1 >= t_.size()) return false;
        switch (t_[i_ + 1]) {
          case '"':
            out.push_back('"');
            break;
          case '\\':
            out.push_back('\\');
            break;
          case '/':
            out.push_back('/');
            break;
          case 'b':
            out.push_back('\b');
            break;
          case 'f':
            out.push_back('\f');
            break;
          case 'n':
            out.push_back('\n');
            break;
          case 'r':
            out.push_back('\r');
            break;
          case 't':
            out.push_back('\t');
            break;
          default:
            return false;
        }
        i_ += 2;
        run = i_;
        continue;
      }
      if (c < 0x20) return false;
      if (c < 0x80) {
        ++i_;
        continue;
      }
      if (!utf8_sequence()) return false;
    }
    return false;
  }

  // A string value of plain ASCII characters without escapes (a decimal, a
  // date, a variant name), as a view into the text.
  bool ascii(std::string_view& out) {
    if (!lit("\"")) return false;
    const std::size_t start = i_;
    for (; i_ < t_.size(); ++i_) {
      const auto c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') {
        out = t_.substr(start, i_ - start);
        ++i_;
        return true;
      }
      if (c < 0x20 || c >= 0x80 || c == '\\') return false;
    }
    return false;
  }

  // An integer written as digits with an optional minus, within the signed
  // 64-bit range. What follows is checked by the caller's next literal, so a
  // fraction or an exponent never passes.
  bool i64(int64_t& out) {
    const bool negative = lit("-");
    uint64_t magnitude = 0;
    if (!digits(magnitude)) return false;
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    if (magnitude > limit) return false;
    out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
  }

  // An integer of digits alone, at most `hi`.
  bool u64(uint64_t& out, uint64_t hi) { return digits(out) && out <= hi; }

  bool boolean(bool& out) {
    if (lit("true")) return out = true, true;
    if (lit("false")) return out = false, true;
    return false;
  }

 private:
  bool digits(uint64_t& out) {
    const std::size_t start = i_;
    uint64_t v = 0;
    for (; i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9'; ++i_) {
      const auto d = static_cast<uint64_t>(t_[i_] - '0');
      if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
      v = v * 10 + d;
    }
    // JSON allows no leading zero ("07").
    if (i_ == start || (t_[start] == '0' && i_ - start > 1)) return false;
    out = v;
    return true;
  }

  // One multi-byte UTF-8 character at the cursor.
  bool utf8_sequence() {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(t_[i_ + k]); };
    const auto c = at(0);
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    std::size_t n = 0;                   // continuation bytes
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c == 0xE0) {
      n = 2, lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      n = 2;
    } else if (c == 0xED) {
      n = 2, hi = 0x9F;
    } else if (c == 0xF0) {
      n = 3, lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      n = 3;
    } else if (c == 0xF4) {
      n = 3, hi = 0x8F;
    } else {
      return false;
    }
    if (i_ + n >= t_.size()) return false;
    if (at(1) < lo || at(1) > hi) return false;
    for (std::size_t k = 2; k <= n; ++k)
      if (at(k) < 0x80 || at(k) > 0xBF) return false;
    i_ += n + 1;
    return true;
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

// The value Decimal::parse gives for plain text of at most 18 digits with an
// optional minus and point ("-1180.50"), made without its general steps;
// nothing for any other text.
std::optional<Decimal> plain_decimal(std::string_view text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  uint64_t m = 0;
  std::size_t digits = 0, places = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 18) return std::nullopt;
      m = m * 10 + static_cast<uint64_t>(c - '0');
      if (point) ++places;
    } else if (c == '.' && !point && digits > 0) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || (point && places == 0)) return std::nullopt;
  // A zero has no sign, as parse gives it.
  return Decimal::from_parts(negative && m != 0, m, static_cast<uint32_t>(places));
}

bool decimal(Reader& r, Decimal& out) {
  std::string_view text;
  if (!r.ascii(text)) return false;
  if (auto plain = plain_decimal(text)) {
    out = *plain;
    return true;
  }
  auto d = Decimal::parse(text);
  if (!d) return false;
  out = *d;
  return true;
}

template <json::NamedEnum E>
bool variant(Reader& r, E& out) {
  std::string_view name;
  if (!r.ascii(name)) return false;
  auto e = json::enum_from_name<E>(name);
  if (!e) return false;
  out = *e;
  return true;
}

template <class Tag>
bool id(Reader& r, Id<Tag>& out) {
  int64_t v = 0;
  if (!r.i64(v)) return false;
  out = Id<Tag>{v};
  return true;
}

// `[`, then items read by `item` separated by commas, then `]`.
template <class T, class ReadItem>
bool array(Reader& r, std::vector<T>& out, ReadItem&& item) {
  if (!r.lit("[")) return false;
  if (r.next_is("]")) return true;
  // A voucher's lists mostly hold a few items: room for them at once.
  out.reserve(4);
  do {
    if (!item(r, out.emplace_back())) return false;
  } while (r.next_is(","));
  return r.lit("]");
}

bool bill(Reader& r, BillAlloc& b) {
  if (!r.lit("{\"kind\":") || !variant(r, b.kind) || !r.lit(",\"name\":") || !r.str(b.name) || !r.lit(",\"amount\":") ||
      !decimal(r, b.amount) || !r.lit(",\"due_days\":"))
    return false;
  if (!r.next_is("null")) {
    uint64_t days = 0;
    if (!r.u64(days, std::numeric_limits<uint16_t>::max())) return false;
    b.due_days = static_cast<uint16_t>(days);
  }
  return r.lit("}");
}

bool centre(Reader& r, CentreAlloc& c) {
  return r.lit("{\"centre\":") && id(r, c.centre) && r.lit(",\"amount\":") && decimal(r, c.amount) && r.lit("}");
}

bool entry(Reader& r, Entry& e) {
  if (!r.lit("{\"ledger\":") || !id(r, e.ledger) || !r.lit(",\"amount\":") || !decimal(r, e.amount)) return false;
  if (r.next_is(",\"bills\":") && !array(r, e.bills, bill)) return false;
  if (r.next_is(",\"centres\":") && !array(r, e.centres, centre)) return false;
  return r.lit("}");
}

bool item_line(Reader& r, inventory::InventoryLine& l) {
  if (!r.lit("{\"item\":") || !id(r, l.item) || !r.lit(",\"godown\":") || !id(r, l.godown)) return false;
  if (r.next_is(",\"batch\":") && !r.str(l.batch.emplace())) return false;
  if (!r.lit(",\"qty\":") || !decimal(r, l.qty) || !r.lit(",\"rate\":") || !decimal(r, l.rate) ||
      !r.lit(",\"discount_pct\":") || !decimal(r, l.discount_pct) || !r.lit(",\"amount\":") || !decimal(r, l.amount))
    return false;
  if (r.next_is(",\"direction\":") && !variant(r, l.direction.emplace())) return false;
  if (r.next_is(",\"tracking\":") && !r.str(l.tracking.emplace())) return false;
  if (r.next_is(",\"gst\":")) {
    auto& g = l.gst.emplace();
    if (!r.lit("{\"rate\":") || !decimal(r, g.rate) || !r.lit(",\"nature\":") || !variant(r, g.nature) || !r.lit("}"))
      return false;
  }
  return r.lit("}");
}

bool voucher_gst(Reader& r, std::optional<taxes::VoucherGst>& out) {
  uint64_t code = 0;
  if (!r.lit("{\"place_of_supply\":") || !r.u64(code, std::numeric_limits<uint8_t>::max())) return false;
  auto state = tax_id::StateCode::from_u8(static_cast<uint8_t>(code));
  bool reverse_charge = false, inclusive = false;
  if (!state || !r.lit(",\"reverse_charge\":") || !r.boolean(reverse_charge) || !r.lit(",\"inclusive\":") ||
      !r.boolean(inclusive) || !r.lit("}"))
    return false;
  out = taxes::VoucherGst{*state, reverse_charge, inclusive};
  return true;
}

bool voucher(Reader& r, Voucher& v) {
  auto& d = v.draft;
  uint64_t rev = 0;
  if (!r.lit("{\"id\":") || !id(r, v.id) || !r.lit(",\"rev\":") || !r.u64(rev, std::numeric_limits<uint32_t>::max()))
    return false;
  v.rev = static_cast<uint32_t>(rev);
  if (!r.lit(",\"number\":") || !r.str(v.number) || !r.lit(",\"voucher_type\":") || !id(r, d.voucher_type))
    return false;
  std::string_view date;
  if (!r.lit(",\"date\":") || !r.ascii(date)) return false;
  auto parsed = Date::parse_iso(date);
  if (!parsed) return false;
  d.date = *parsed;
  if (!r.lit(",\"manual_number\":")) return false;
  if (!r.next_is("null") && !r.str(d.manual_number.emplace())) return false;
  if (!r.lit(",\"reference\":") || !r.str(d.reference) || !r.lit(",\"narration\":") || !r.str(d.narration) ||
      !r.lit(",\"status\":") || !variant(r, d.status) || !r.lit(",\"entries\":") || !array(r, d.entries, entry))
    return false;
  if (r.next_is(",\"inventory\":") && !array(r, d.inventory, item_line)) return false;
  if (r.next_is(",\"party\":") && !id(r, d.party.emplace())) return false;
  if (r.next_is(",\"gst\":") && !voucher_gst(r, d.gst)) return false;
  return r.lit("}") && r.at_end();
}

// A null, or a string that `T::parse` takes (a GSTIN, a PAN).
template <class T>
bool parsed_or_null(Reader& r, std::optional<T>& out) {
  if (r.next_is("null")) return true;
  std::string text;
  if (!r.str(text)) return false;
  auto value = T::parse(text);
  if (!value) return false;
  out = std::move(*value);
  return true;
}

// A ledger's definition in the writer's form; a bank or TDS nature that is
// set is left to the JSON layer (they are rare).
bool ledger_input(Reader& r, ledger::LedgerInput& l) {
  uint64_t n = 0;
  if (!r.lit("{\"name\":") || !r.str(l.name) || !r.lit(",\"alias\":") || !r.str(l.alias) || !r.lit(",\"group\":") ||
      !id(r, l.group) || !r.lit(",\"opening\":") || !decimal(r, l.opening) || !r.lit(",\"bill_wise\":") ||
      !r.boolean(l.bill_wise) || !r.lit(",\"credit_days\":"))
    return false;
  if (!r.next_is("null")) {
    if (!r.u64(n, std::numeric_limits<uint16_t>::max())) return false;
    l.credit_days = static_cast<uint16_t>(n);
  }
  if (!r.lit(",\"gst_registration\":") || !variant(r, l.gst_registration) || !r.lit(",\"gstin\":") ||
      !parsed_or_null(r, l.gstin))
    return false;
  if (!r.lit(",\"state\":")) return false;
  if (!r.next_is("null")) {
    if (!r.u64(n, std::numeric_limits<uint8_t>::max())) return false;
    auto state = tax_id::StateCode::from_u8(static_cast<uint8_t>(n));
    if (!state) return false;
    l.state = *state;
  }
  if (!r.lit(",\"pan\":") || !parsed_or_null(r, l.pan)) return false;
  if (!r.lit(",\"tds_applicable\":") || !r.boolean(l.tds_applicable) || !r.lit(",\"cost_centres\":") ||
      !r.boolean(l.cost_centres) || !r.lit(",\"bank\":null,\"address\":") || !r.str(l.address) ||
      !r.lit(",\"pincode\":") || !r.str(l.pincode) || !r.lit(",\"duty\":"))
    return false;
  if (!r.next_is("null") && !variant(r, l.duty.emplace())) return false;
  return r.lit(",\"tds_nature\":null}") && r.at_end();
}

bool opening_stock(Reader& r, inventory::OpeningStock& o) {
  if (!r.lit("{\"godown\":") || !id(r, o.godown) || !r.lit(",\"batch\":")) return false;
  if (!r.next_is("null") && !r.str(o.batch.emplace())) return false;
  return r.lit(",\"qty\":") && decimal(r, o.qty) && r.lit(",\"rate\":") && decimal(r, o.rate) && r.lit("}");
}

// A stock item's definition in the writer's form.
bool item_input(Reader& r, inventory::StockItemInput& s) {
  if (!r.lit("{\"name\":") || !r.str(s.name) || !r.lit(",\"alias\":") || !r.str(s.alias) || !r.lit(",\"group\":"))
    return false;
  if (!r.next_is("null") && !id(r, s.group.emplace())) return false;
  if (!r.lit(",\"category\":")) return false;
  if (!r.next_is("null") && !id(r, s.category.emplace())) return false;
  return r.lit(",\"unit\":") && id(r, s.unit) && r.lit(",\"hsn\":") && r.str(s.hsn) && r.lit(",\"gst_rate\":") &&
         decimal(r, s.gst_rate) && r.lit(",\"costing\":") && variant(r, s.costing) && r.lit(",\"batches\":") &&
         r.boolean(s.batches) && r.lit(",\"opening\":") && array(r, s.opening, opening_stock) &&
         r.lit(",\"gst_nature\":") && variant(r, s.gst_nature) && r.lit("}") && r.at_end();
}

// ---- the writer ------------------------------------------------------------------

// Appends the texts of one voucher as the JSON layer dumps them; false as
// soon as a text holds a byte at or above 0x80 (the caller then leaves the
// whole voucher to the JSON layer, which checks and replaces UTF-8).
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  template <std::size_t N>
  void lit(const char (&s)[N]) {
    out_.append(s, N - 1);
  }

  // A string with the escapes the JSON layer writes: the two-character ones
  // where JSON has them, `\u00xx` (lowercase hex) for the other control
  // characters, every other ASCII character as it is.
  bool str(std::string_view s) {
    out_.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x80) return false;
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out_.append(s.substr(run, i - run));
      run = i + 1;
      switch (c) {
        case '"':
          out_.append("\\\"");
          break;
        case '\\':
          out_.append("\\\\");
          break;
        case '\b':
          out_.append("\\b");
          break;
        case '\f':
          out_.append("\\f");
          break;
        case '\n':
          out_.append("\\n");
          break;
        case '\r':
          out_.append("\\r");
          break;
        case '\t':
          out_.append("\\t");
          break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
          out_.append(u, sizeof u);
        }
      }
    }
    out_.append(s.substr(run));
    out_.push_back('"');
    return true;
  }

  // Text known to need no escape (a decimal, a date, a variant name).
  void plain(std::string_view s) {
    out_.push_back('"');
    out_.append(s);
    out_.push_back('"');
  }

  void i64(int64_t v) {
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
      *--p = static_cast<char>('0' + m % 10);
      m /= 10;
    } while (m != 0);
    if (v < 0) *--p = '-';
    out_.append(p, static_cast<std::size_t>(end - p));
  }

  void boolean(bool b) {
    if (b) {
      lit("true");
    } else {
      lit("false");
    }
  }

 private:
  std::string& out_;
};

void decimal(Writer& w, const Decimal& d) { w.plain(d.to_string()); }

template <json::NamedEnum E>
void variant(Writer& w, E e) {
  w.plain(json::name_of(e));
}

bool write_entry(Writer& w, const Entry& e) {
  w.lit("{\"ledger\":");
  w.i64(e.ledger.value());
  w.lit(",\"amount\":");
  decimal(w, e.amount);
  if (!e.bills.empty()) {
    w.lit(",\"bills\":[");
    for (std::size_t i = 0; i < e.bills.size(); ++i) {
      const BillAlloc& b = e.bills[i];
      if (i) w.lit(",");
      w.lit("{\"kind\":");
      variant(w, b.kind);
      w.lit(",\"name\":");
      if (!w.str(b.name)) return false;
      w.lit(",\"amount\":");
      decimal(w, b.amount);
      w.lit(",\"due_days\":");
      if (b.due_days) {
        w.i64(*b.due_days);
      } else {
        w.lit("null");
      }
      w.lit("}");
    }
    w.lit("]");
  }
  if (!e.centres.empty()) {
    w.lit(",\"centres\":[");
    for (std::size_t i = 0; i < e.centres.size(); ++i) {
      if (i) w.lit(",");
      w.lit("{\"centre\":");
      w.i64(e.centres[i].centre.value());
      w.lit(",\"amount\":");
      decimal(w, e.centres[i].amount);
      w.lit("}");
    }
    w.lit("]");
  }
  w.lit("}");
  return true;
}

bool write_item_line(Writer& w, const inventory::InventoryLine& l) {
  w.lit("{\"item\":");
  w.i64(l.item.value());
  w.lit(",\"godown\":");
  w.i64(l.godown.value());
  if (l.batch) {
    w.lit(",\"batch\":");
    if (!w.str(*l.batch)) return false;
  }
  w.lit(",\"qty\":");
  decimal(w, l.qty);
  w.lit(",\"rate\":");
  decimal(w, l.rate);
  w.lit(",\"discount_pct\":");
  decimal(w, l.discount_pct);
  w.lit(",\"amount\":");
  decimal(w, l.amount);
  if (l.direction) {
    w.lit(",\"direction\":");
    variant(w, *l.direction);
  }
  if (l.tracking) {
    w.lit(",\"tracking\":");
    if (!w.str(*l.tracking)) return false;
  }
  if (l.gst) {
    w.lit(",\"gst\":{\"rate\":");
    decimal(w, l.gst->rate);
    w.lit(",\"nature\":");
    variant(w, l.gst->nature);
    w.lit("}");
  }
  w.lit("}");
  return true;
}

bool write_voucher(Writer& w, const Voucher& v) {
  const VoucherDraft& d = v.draft;
  w.lit("{\"id\":");
  w.i64(v.id.value());
  w.lit(",\"rev\":");
  w.i64(v.rev);
  w.lit(",\"number\":");
  if (!w.str(v.number)) return false;
  w.lit(",\"voucher_type\":");
  w.i64(d.voucher_type.value());
  w.lit(",\"date\":");
  w.plain(d.date.iso());
  w.lit(",\"manual_number\":");
  if (d.manual_number) {
    if (!w.str(*d.manual_number)) return false;
  } else {
    w.lit("null");
  }
  w.lit(",\"reference\":");
  if (!w.str(d.reference)) return false;
  w.lit(",\"narration\":");
  if (!w.str(d.narration)) return false;
  w.lit(",\"status\":");
  variant(w, d.status);
  w.lit(",\"entries\":[");
  for (std::size_t i = 0; i < d.entries.size(); ++i) {
    if (i) w.lit(",");
    if (!write_entry(w, d.entries[i])) return false;
  }
  w.lit("]");
  if (!d.inventory.empty()) {
    w.lit(",\"inventory\":[");
    for (std::size_t i = 0; i < d.inventory.size(); ++i) {
      if (i) w.lit(",");
      if (!write_item_line(w, d.inventory[i])) return false;
    }
    w.lit("]");
  }
  if (d.party) {
    w.lit(",\"party\":");
    w.i64(d.party->value());
  }
  if (d.gst) {
    w.lit(",\"gst\":{\"place_of_supply\":");
    w.i64(d.gst->place_of_supply.code());
    w.lit(",\"reverse_charge\":");
    w.boolean(d.gst->reverse_charge);
    w.lit(",\"inclusive\":");
    w.boolean(d.gst->inclusive);
    w.lit("}");
  }
  w.lit("}");
  return true;
}

}  // namespace compact
}  // namespace

std::optional<Voucher> read_compact(std::string_view text) {
  compact::Reader r(text);
  Voucher v;
  if (!compact::voucher(r, v)) return std::nullopt;
  return v;
}

std::optional<ledger::LedgerInput> read_compact_ledger(std::string_view text) {
  compact::Reader r(text);
  ledger::LedgerInput l;
  if (!compact::ledger_input(r, l)) return std::nullopt;
  return l;
}

std::optional<inventory::StockItemInput> read_compact_item(std::string_view text) {
  compact::Reader r(text);
  inventory::StockItemInput s;
  if (!compact::item_input(r, s)) return std::nullopt;
  return s;
}

std::string write_compact(const Voucher& v) {
  std::string out;
  out.reserve(512);
  compact::Writer w(out);
  if (compact::write_voucher(w, v)) return out;
  return json::dump_compact(json::write(v));
}

}  // namespace core::voucher
