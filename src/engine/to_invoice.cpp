/*
 * Works out what delivered quantity is still open to invoice, and checks invoice lines against it.
 * One grouping step merges notes by trimmed number and takes off what earlier invoices used; one
 * caller lists the remainder, another tests a draft's lines against it in order. A separate check
 * walks lines already on file against balances it builds itself, per kind, party, number and item.
 * All the sums run in integer thousandths and become decimals only for results and messages. The
 * JSON writers and readers at the end carry the listed notes.
 */
#include "engine/to_invoice.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "core/expected.hpp"
#include "core/text.hpp"

namespace engine {

namespace json = core::json;

namespace {

// Quantities are summed in thousandths, which every stored quantity is; a
// quantity that is not (never stored) counts as nothing, and sums saturate.
int64_t note_milli(const core::Decimal& qty) { return core::inventory::to_milli(qty).value_or(0); }

// On overflow the sign of b tells the direction, since a sum can only overflow downwards when b is
// negative.
int64_t note_plus(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out))
    return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return out;
}

using NoteKey = std::pair<std::string, int64_t>;  // note number, item id

}  // namespace

namespace {

// The notes by number, each item once in the order of first appearance, with
// the quantities the invoiced lines took off (never below nothing).
struct NoteItems {
  // `first` keeps the details of the item's first line, its own `left` staying unset until
  // notes_left fills it; the outer `left` is the running total in thousandths.
  struct Item {
    NoteItem first;
    int64_t left = 0;
  };
  OpenNote open;
  std::vector<Item> items;
};

std::vector<NoteItems> notes_by_number(std::span<const core::voucher::Voucher> notes,
                                       std::span<const Invoiced> invoiced) {
  std::vector<NoteItems> out;
  std::map<std::string, std::size_t, std::less<>> index;
  for (const auto& v : notes) {
    const std::string number(core::text::trim(v.number));
    // out.size() is the position the note gets if the number is new, so this has to run before the
    // push_back. Positions stay valid while the vector grows, where pointers would not.
    auto [at, added] = index.try_emplace(number, out.size());
    if (added) out.push_back(NoteItems{OpenNote{number, v.draft.date, {}}, {}});
    NoteItems& note = out[at->second];
    note.open.date = std::min(note.open.date, v.draft.date);
    for (const auto& l : v.draft.inventory) {
      auto it = std::ranges::find_if(note.items, [&](const NoteItems::Item& i) { return i.first.item == l.item; });
      if (it == note.items.end()) {
        note.items.push_back(NoteItems::Item{NoteItem{l.item, l.godown, l.batch, {}, l.rate}, 0});
        // push_back may move the items and invalidate the iterator, so it is taken again.
        it = std::prev(note.items.end());
      }
      it->left = note_plus(it->left, note_milli(l.qty));
    }
  }
  // Invoiced lines are totalled per note and item first, so each item is reduced once: 10 on the
  // note with 4 and 3 invoiced gives 10000 - 7000 = 3000. A total for an item the note lacks is
  // never looked up.
  std::map<NoteKey, int64_t> taken;
  for (const auto& i : invoiced) {
    int64_t& t = taken[NoteKey{std::string(core::text::trim(i.number)), i.item.value()}];
    t = note_plus(t, note_milli(i.qty));
  }
  for (auto& note : out)
    for (auto& item : note.items) {
      const auto t = taken.find(NoteKey{note.open.number, item.first.item.value()});
      if (t != taken.end()) item.left -= std::min(item.left, t->second);
    }
  return out;
}

}  // namespace

std::vector<OpenNote> notes_left(std::span<const core::voucher::Voucher> notes, std::span<const Invoiced> invoiced) {
  std::vector<OpenNote> out;
  for (auto& note : notes_by_number(notes, invoiced)) {
    for (auto& item : note.items) {
      if (item.left <= 0) continue;
      // The quantity has to be set before the item is moved out on the next line.
      item.first.left = core::inventory::from_milli(item.left);
      note.open.items.push_back(std::move(item.first));
    }
    if (!note.open.items.empty()) out.push_back(std::move(note.open));
  }
  // Stable, so notes of one date keep the order in which their numbers first appeared.
  std::ranges::stable_sort(out, [](const OpenNote& a, const OpenNote& b) { return a.date < b.date; });
  return out;
}

std::optional<OverInvoiced> over_invoiced(std::span<const core::voucher::Voucher> notes,
                                          std::span<const Invoiced> invoiced,
                                          std::span<const core::inventory::InventoryLine> lines) {
  // Kept apart from the balances to tell an unknown number, which is skipped, from a known note
  // without the item, which has nothing left.
  std::set<std::string, std::less<>> numbers;
  std::map<NoteKey, int64_t> still;
  for (const auto& n : notes_by_number(notes, invoiced)) {
    numbers.insert(n.open.number);
    for (const auto& i : n.items) still[NoteKey{n.open.number, i.first.item.value()}] = i.left;
  }
  for (std::size_t r = 0; r < lines.size(); ++r) {
    const auto& l = lines[r];
    if (!l.tracking) continue;
    const std::string number(core::text::trim(*l.tracking));
    if (!numbers.contains(number)) continue;
    int64_t& s = still[NoteKey{number, l.item.value()}];  // an item not on the note has 0
    const int64_t want = note_milli(l.qty);
    if (want > s) return OverInvoiced{r + 1, core::inventory::from_milli(s), number};
    s -= want;
  }
  return std::nullopt;
}

std::vector<BrokenLink> broken_links(std::span<const NoteOnFile> notes, std::span<const TrackedOnFile> lines,
                                     const LinkNames& names) {
  using Kind = core::voucher::BaseKind;
  // What each party's Posted notes of a kind and number hold of each item,
  // and which numbers any note of a kind carries.
  using Pool = std::tuple<Kind, int64_t, std::string, int64_t>;  // kind, party, number, item
  std::map<Pool, int64_t> left;
  std::set<std::pair<Kind, std::string>> numbered;
  for (const auto& n : notes) {
    // Recorded before the posted and party test, so a line naming an unposted note gets the "not a
    // posted note" message rather than "there is no".
    numbered.emplace(n.kind, n.number);
    if (!n.posted || !n.party) continue;
    for (const auto& [item, milli] : n.items) {
      int64_t& l = left[Pool{n.kind, n.party->value(), n.number, item.value()}];
      l = note_plus(l, milli);
    }
  }
  std::vector<BrokenLink> out;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const TrackedOnFile& t = lines[index];
    const std::string kind(core::voucher::display_name(t.note_kind));
    const std::string at = t.invoice + " item line " + std::to_string(t.line) + ": ";
    if (!numbered.contains({t.note_kind, t.number})) {
      out.push_back({index, at + "there is no " + kind + " numbered " + core::text::quoted(t.number)});
      continue;
    }
    // A line without a party can match no balance. find, unlike [], adds no empty entry that would
    // pass for a held item.
    auto pool = t.party ? left.find(Pool{t.note_kind, t.party->value(), t.number, t.item.value()}) : left.end();
    if (pool == left.end()) {
      out.push_back({index, at + kind + " " + t.number + " is not a posted note of " +
                                (t.party ? names.party(*t.party) : std::string("no party")) + " holding " +
                                names.item(t.item)});
      continue;
    }
    if (t.milli > pool->second)
      out.push_back({index, at + "only " + core::inventory::from_milli(pool->second).normalize().to_string() +
                                " left on " + kind + " " + t.number});
    // A line that asks too much is reported and still uses up the rest: with 5 left, lines of 7
    // and 1 give "only 5 left" and then "only 0 left". A negative quantity counts as 0 and gives
    // nothing back.
    pool->second -= std::min(pool->second, std::max<int64_t>(t.milli, 0));
  }
  return out;
}

json::Json encode(const NoteItem& i) {
  json::Json o = json::Json::object();
  o["item"] = json::write(i.item);
  o["godown"] = json::write(i.godown);
  o["batch"] = json::write(i.batch);
  o["left"] = json::write(i.left);
  o["rate"] = json::write(i.rate);
  return o;
}

// The key names must match those written by encode above.
json::Result<NoteItem> decode(const json::Json& j, json::As<NoteItem>) {
  QV_TRY(o, json::Object::of(j, "struct NoteItem"));
  QV_TRY(item, o.req<core::StockItemId>("item"));
  QV_TRY(godown, o.req<core::GodownId>("godown"));
  QV_TRY(batch, o.opt<std::string>("batch"));
  QV_TRY(left, o.req<core::Decimal>("left"));
  QV_TRY(rate, o.req<core::Decimal>("rate"));
  // Filled by position: left and rate share a type, so swapping them would still compile.
  return NoteItem{item, godown, std::move(batch), left, rate};
}

json::Json encode(const OpenNote& n) {
  json::Json o = json::Json::object();
  o["number"] = n.number;
  o["date"] = json::write(n.date);
  o["items"] = json::write(n.items);
  return o;
}

json::Result<OpenNote> decode(const json::Json& j, json::As<OpenNote>) {
  QV_TRY(o, json::Object::of(j, "struct OpenNote"));
  QV_TRY(number, o.req<std::string>("number"));
  QV_TRY(date, o.req<core::Date>("date"));
  QV_TRY(items, o.req<std::vector<NoteItem>>("items"));
  return OpenNote{std::move(number), date, std::move(items)};
}

}  // namespace engine
