#include "interop/xml.hpp"

#include <array>
#include <cstdint>
#include <unordered_set>

#include "core/text.hpp"

namespace interop::xml {

namespace {

using core::text::trim;

constexpr char kHex[] = "0123456789abcdef";
// Up to this many attributes on one tag the duplicate check scans them.
constexpr std::size_t kScanAttrs = 16;

std::string hex(uint32_t v) {
  std::string out;
  do {
    out.insert(out.begin(), kHex[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return "0x" + out;
}

std::expected<std::string, std::string> utf8(std::string_view s) {
  if (auto at = core::text::first_bad_utf8(s))
    return std::unexpected("invalid UTF-8 sequence at byte " + std::to_string(*at));
  return std::string(s);
}

std::expected<std::string, std::string> utf16(std::string_view s, bool big_endian) {
  std::string out;
  out.reserve(s.size() / 2 + s.size() / 8);
  std::size_t n = s.size() / 2;  // an odd last byte is ignored
  auto unit = [&](std::size_t i) -> uint32_t {
    auto a = static_cast<unsigned char>(s[2 * i]);
    auto b = static_cast<unsigned char>(s[2 * i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  for (std::size_t i = 0; i < n; ++i) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < n) {
        uint32_t lo = unit(i + 1);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          core::text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
          ++i;
          continue;
        }
      }
      return std::unexpected("bad UTF-16: unpaired surrogate " + hex(u));
    }
    if (u >= 0xDC00 && u <= 0xDFFF) return std::unexpected("bad UTF-16: unpaired surrogate " + hex(u));
    core::text::append_utf8(out, u);
  }
  return out;
}

// What the tokenizer asks of a byte, one table lookup for each.
enum ByteClass : uint8_t {
  kNameStart = 1,  // may begin a name
  kNameChar = 2,   // may stand in a name after its first byte
  kSpace = 4,      // a blank between the parts of a tag
  kTextEnd = 8,    // ends a run of plain text: "<" or "&"
  kUnclean = 16,   // looked at by the cleaning: a control character, or 0xC2 that may begin one
};

constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint8_t k = 0;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80)
      k |= kNameStart | kNameChar;
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') k |= kNameChar;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') k |= kSpace;
    if (c == '<' || c == '&') k |= kTextEnd;
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F || c == 0xC2) k |= kUnclean;
    t[static_cast<std::size_t>(c)] = k;
  }
  return t;
}();

bool is(char c, ByteClass k) { return (kClasses[static_cast<unsigned char>(c)] & k) != 0; }

// Appends `s` to `out` without the control characters U+0000-U+001F (tab and
// line feed kept) and U+007F-U+009F.
void append_clean(std::string& out, std::string_view s) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!is(s[i], kUnclean)) continue;
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t drop = 0;
    if (c != 0xC2) {
      drop = 1;
    } else if (i + 1 < s.size()) {
      auto d = static_cast<unsigned char>(s[i + 1]);
      if (d >= 0x80 && d <= 0x9F) drop = 2;
    }
    if (drop == 0) continue;
    out.append(s.substr(from, i - from));
    i += drop - 1;
    from = i + 1;
  }
  out.append(s.substr(from));
}

void append_cp_clean(std::string& out, char32_t cp) {
  if ((cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F)) return;
  core::text::append_utf8(out, cp);
}

// A failure of the tokenizer: the byte offset of the decoded text and what
// went wrong, or a message that stands alone.
struct Failure {
  std::string message;
};

// Reads a whole document. Built whole (`run`), every element is kept in the
// tree. Gathering (`gather`), only the elements of the gathered tags that lie
// below a top-level element and inside no gathered element are built, each
// handed over when its end tag is read; every other element is read through
// with the same checks and kept nowhere, its text dropped.
//
// The elements being built lie on one stack, `building_`: a start tag adds
// its element there (or, gathering, begins the gathered one, held apart),
// the children of an open element lie after it, and when its end tag is
// read they are moved into its children at once, a vector of their exact
// size. So an element is moved once and a list of children allocated once.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {
    // Room for a voucher's elements, read alone again and again, without regrowing.
    open_elements_.reserve(16);
    building_.reserve(32);
  }

  std::expected<El, std::string> run() {
    open_elements_.push_back({{}, nullptr, 0, 0, false, true});  // the top-level elements are built
    if (auto f = document(); !f) return std::unexpected(f.error());
    return std::move(building_.back());
  }

  std::expected<std::string, std::string> gather(std::span<const std::string_view> tags,
                                                 std::span<const std::string_view> shallow, const Take& take) {
    tags_ = tags;
    shallow_ = shallow;
    take_ = &take;
    open_elements_.push_back({{}, nullptr, 0, 0, false, false});
    if (auto f = document(); !f) return std::unexpected(f.error());
    return std::move(top_name_);
  }

 private:
  // One open element (the first is the document level): its name as
  // written; where it is built: `apart` (the gathered one) or building_[at];
  // where its children begin on building_; whether it is kept (its text
  // and attributes) and whether its child elements are built.
  struct Open {
    std::string_view name;
    El* apart;
    std::size_t at, first;
    bool kept, kids;
  };

  // The innermost open element, when it is kept.
  El* innermost() {
    const Open& o = open_elements_.back();
    if (!o.kept) return nullptr;
    return o.apart ? o.apart : &building_[o.at];
  }

  // The children of `o`, which has just closed, moved from building_ into it.
  void fold(const Open& o) {
    if (!o.kids || building_.size() == o.first) return;
    El& el = o.apart ? *o.apart : building_[o.at];
    el.children.reserve(building_.size() - o.first);
    for (auto it = building_.begin() + static_cast<std::ptrdiff_t>(o.first); it != building_.end(); ++it)
      el.children.push_back(std::move(*it));
    building_.erase(building_.begin() + static_cast<std::ptrdiff_t>(o.first), building_.end());
  }

  std::expected<void, std::string> document() {
    while (pos_ < s_.size()) {
      if (s_[pos_] == '<') {
        if (auto f = markup(); !f) return std::unexpected(f.error().message);
      } else {
        if (auto f = text(); !f) return std::unexpected(f.error().message);
      }
    }
    if (open_elements_.size() > 1) return std::unexpected("unclosed elements");
    if (!last_) return std::unexpected("empty document");
    return {};
  }

  static bool among(std::span<const std::string_view> tags, std::string_view n) {
    for (auto t : tags)
      if (t == n) return true;
    return false;
  }

  // Whether an element named `n`, opened now, is one to gather; notes whether it is a shallow one.
  bool gathers(std::string_view n) {
    if (take_ == nullptr || open_ != 0 || open_elements_.size() < 2 || !among(tags_, n)) return false;
    shallow_open_ = among(shallow_, n);
    return true;
  }

  using Step = std::expected<void, Failure>;

  std::unexpected<Failure> error_at(std::size_t at, std::string_view what) const {
    return std::unexpected(Failure{"XML error at byte " + std::to_string(at) + ": " + std::string(what)});
  }

  bool starts(std::string_view lit) const { return s_.substr(pos_, lit.size()) == lit; }

  // Skips to just past `end`, or fails at `from` when the input ends first.
  Step skip_past(std::string_view end, std::size_t from, std::string_view what) {
    auto at = s_.find(end, pos_);
    if (at == std::string_view::npos) return error_at(from, what);
    pos_ = at + end.size();
    return {};
  }

  // Text with the end-of-line handling and the cleaning, appended to `out`.
  static void append_text(std::string& out, std::string_view run) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
      if (run[i] != '\r') continue;
      append_clean(out, run.substr(from, i - from));
      out += '\n';
      if (i + 1 < run.size() && run[i + 1] == '\n') ++i;
      from = i + 1;
    }
    append_clean(out, run.substr(from));
  }

  // A reference at pos_ (on the "&"): appended to `out`, pos_ past the ";".
  // `in_attr` chooses the message of a bad character reference.
  Step reference(std::string& out, bool in_attr) {
    std::size_t start = pos_;
    // The ";" that ends it lies at most 64 bytes on, with no "<" or "&" before it.
    std::size_t semi = std::string_view::npos;
    for (std::size_t i = pos_ + 1; i < s_.size() && i - pos_ <= 64; ++i) {
      if (s_[i] == ';') {
        semi = i;
        break;
      }
      if (is(s_[i], kTextEnd)) break;
    }
    if (semi == std::string_view::npos) return error_at(start, "unterminated reference (write & as &amp;)");
    std::string_view body = s_.substr(pos_ + 1, semi - pos_ - 1);
    pos_ = semi + 1;
    if (!body.empty() && body[0] == '#') {
      std::string_view digits = body.substr(1);
      int base = 10;
      if (!digits.empty() && digits[0] == 'x') {
        base = 16;
        digits.remove_prefix(1);
      }
      uint32_t cp = 0;
      bool ok = !digits.empty() && digits.size() <= 8;
      for (char c : digits) {
        if (!ok) break;
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) ok = false;
        else cp = cp * base + static_cast<uint32_t>(d);
      }
      if (ok && (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
      if (!ok) {
        std::string why = "invalid character reference &" + std::string(body) + "; at byte " + std::to_string(start);
        return std::unexpected(Failure{(in_attr ? "XML attribute: " : "XML reference: ") + why});
      }
      append_cp_clean(out, cp);
      return {};
    }
    if (body == "lt") out += '<';
    else if (body == "gt") out += '>';
    else if (body == "amp") out += '&';
    else if (body == "quot") out += '"';
    else if (body == "apos") out += '\'';
    else return std::unexpected(Failure{"unknown entity &" + std::string(body) + ";"});
    return {};
  }

  // Character data up to the next "<": appended to the innermost element's
  // text when it is kept. A run without a byte that the cleaning or the
  // end-of-line handling would change is appended as it stands.
  Step text() {
    El* el = innermost();
    while (pos_ < s_.size() && s_[pos_] != '<') {
      if (s_[pos_] == '&') {
        if (auto r = reference(el ? el->text : dropped_, false); !r) return r;
        dropped_.clear();
        continue;
      }
      std::size_t end = pos_;
      bool plain = true;
      for (; end < s_.size(); ++end) {
        const uint8_t k = kClasses[static_cast<unsigned char>(s_[end])];
        if (k & kTextEnd) break;
        if (k & kUnclean) plain = false;
      }
      if (el) {
        if (plain) el->text.append(s_.data() + pos_, end - pos_);
        else append_text(el->text, s_.substr(pos_, end - pos_));
      }
      pos_ = end;
    }
    return {};
  }

  std::string_view name() {
    std::size_t start = pos_;
    if (pos_ < s_.size() && is(s_[pos_], kNameStart)) {
      ++pos_;
      while (pos_ < s_.size() && is(s_[pos_], kNameChar)) ++pos_;
    }
    return s_.substr(start, pos_ - start);
  }

  void skip_space() {
    while (pos_ < s_.size() && is(s_[pos_], kSpace)) ++pos_;
  }

  Step markup() {
    std::size_t start = pos_;
    const char next = pos_ + 1 < s_.size() ? s_[pos_ + 1] : '\0';
    if (next == '?') return skip_past("?>", start, "unclosed processing instruction");
    if (next == '!') {
      if (starts("<!--")) return skip_past("-->", start, "unclosed comment");
      if (starts("<![CDATA[")) {
        pos_ += 9;
        auto end = s_.find("]]>", pos_);
        if (end == std::string_view::npos) return error_at(start, "unclosed CDATA section");
        if (El* el = innermost()) append_text(el->text, s_.substr(pos_, end - pos_));
        pos_ = end + 3;
        return {};
      }
      return doctype(start);
    }
    if (next == '/') return end_tag(start);
    return start_tag(start);
  }

  // A document type declaration, internal subset included, skipped unread.
  Step doctype(std::size_t start) {
    pos_ += 2;
    int depth = 0;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '"' || c == '\'') {
        auto end = s_.find(c, pos_ + 1);
        if (end == std::string_view::npos) break;
        pos_ = end + 1;
        continue;
      }
      if (c == '<' && starts("<!--")) {
        auto end = s_.find("-->", pos_ + 4);
        if (end == std::string_view::npos) break;
        pos_ = end + 3;
        continue;
      }
      ++pos_;
      if (c == '[') ++depth;
      else if (c == ']') --depth;
      else if (c == '>' && depth <= 0) return {};
    }
    return error_at(start, "unclosed document type declaration");
  }

  Step end_tag(std::size_t start) {
    pos_ += 2;
    // Most often the end tag closes the innermost element: its name, then ">".
    if (open_elements_.size() > 1) {
      const std::string_view open = open_elements_.back().name;
      const std::size_t after = pos_ + open.size();
      if (after < s_.size() && s_[after] == '>' && s_.substr(pos_, open.size()) == open) {
        pos_ = after + 1;
        return close_innermost(open);
      }
    }
    std::string_view n = name();
    if (n.empty()) return error_at(pos_, "end tag without a name");
    skip_space();
    if (pos_ >= s_.size() || s_[pos_] != '>')
      return error_at(pos_, "end tag </" + std::string(n) + "> not closed by >");
    ++pos_;
    if (open_elements_.size() == 1) return error_at(start, "end tag </" + std::string(n) + "> without an open element");
    if (open_elements_.back().name != n)
      return error_at(
          start, "end tag </" + std::string(n) + "> does not close <" + std::string(open_elements_.back().name) + ">");
    return close_innermost(n);
  }

  Step close_innermost(std::string_view n) {
    const Open done = open_elements_.back();
    open_elements_.pop_back();
    fold(done);
    closed(n);
    return {};
  }

  // An element named `n` whose end was read, at the level it was opened at:
  // the gathered one is handed over.
  void closed(std::string_view n) {
    if (take_ != nullptr) {
      if (open_ == open_elements_.size()) {
        open_ = 0;
        (*take_)(std::move(gathered_), gathered_from_, pos_, tops_);
      } else if (open_elements_.size() == 1) {
        top_name_ = n;
      }
    }
    if (open_elements_.size() == 1) last_ = true;
  }

  // An attribute value between quotes at pos_, normalised and cleaned into `out`.
  Step attr_value(std::string& out, char quote, std::size_t tag_start) {
    ++pos_;
    std::string& raw = raw_;
    raw.clear();
    while (true) {
      if (pos_ >= s_.size()) return error_at(tag_start, "unclosed attribute value");
      char c = s_[pos_];
      if (c == quote) {
        ++pos_;
        break;
      }
      if (c == '<') return error_at(pos_, "< in an attribute value");
      if (c == '&') {
        if (auto r = reference(raw, true); !r) {
          if (r.error().message.starts_with("XML error") || r.error().message.starts_with("XML attribute")) return r;
          // An unknown entity in an attribute value.
          return std::unexpected(Failure{"XML attribute: " + r.error().message});
        }
        continue;
      }
      if (c == '\r') {
        raw += ' ';
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\n') ++pos_;
        ++pos_;
        continue;
      }
      if (c == '\t' || c == '\n') {
        raw += ' ';
        ++pos_;
        continue;
      }
      std::size_t end = pos_;
      while (end < s_.size() && s_[end] != quote && !is(s_[end], kTextEnd) && s_[end] != '\r' && s_[end] != '\t' &&
             s_[end] != '\n')
        ++end;
      raw.append(s_.substr(pos_, end - pos_));
      pos_ = end;
    }
    append_clean(out, raw);
    return {};
  }

  Step start_tag(std::size_t start) {
    ++pos_;
    std::string_view n = name();
    if (n.empty()) return error_at(pos_, "a tag without a name");
    // A message that ends with this tag's name: "unclosed tag <" gives "unclosed tag <B>".
    auto naming = [&](std::string_view what) { return std::string(what) + std::string(n) + ">"; };
    // Where the element is built: the gathered one alone, else among its
    // parent's children when they are built, else nowhere.
    const bool gathered = gathers(n);
    El* el = nullptr;
    const std::size_t at = building_.size();
    if (gathered) {
      gathered_ = El{};
      el = &gathered_;
    } else if (open_elements_.back().kids) {
      el = &building_.emplace_back();
    }
    if (el) el->name = n;
    const bool kids = el != nullptr && (gathered || !shallow_open_);
    bool seeded = false;  // whether seen_ holds this tag's keys
    while (true) {
      std::size_t before = pos_;
      skip_space();
      if (pos_ >= s_.size()) return error_at(start, naming("unclosed tag <"));
      char c = s_[pos_];
      if (c == '>') {
        ++pos_;
        if (open_elements_.size() > kMaxDepth)
          return error_at(start, "elements nested deeper than " + std::to_string(kMaxDepth) + " levels");
        if (open_elements_.size() == 1) ++tops_;
        if (gathered) {
          open_ = open_elements_.size();
          gathered_from_ = start;
        }
        open_elements_.push_back({n, gathered ? el : nullptr, at, building_.size(), el != nullptr, kids});
        return {};
      }
      if (c == '/') {
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '>') {
          pos_ += 2;
          if (open_elements_.size() == 1) ++tops_;
          if (gathered) {
            open_ = open_elements_.size();
            gathered_from_ = start;
          }
          closed(n);
          return {};
        }
        return error_at(pos_, naming("/ not followed by > in <"));
      }
      if (pos_ == before) return error_at(pos_, naming("expected a blank before the attribute in <"));
      if (c == '<') return error_at(pos_, naming("< inside the tag <"));
      // An attribute; one that cannot be read is left out and the rest are read.
      std::string_view key = name();
      if (key.empty()) {
        ++pos_;  // a stray character: passed over
        continue;
      }
      skip_space();
      if (pos_ >= s_.size() || s_[pos_] != '=') continue;  // no value: left out
      ++pos_;
      skip_space();
      if (pos_ >= s_.size()) return error_at(start, naming("unclosed tag <"));
      char q = s_[pos_];
      if (q != '"' && q != '\'') {
        // An unquoted value: passed over up to the next blank or the tag's end.
        while (pos_ < s_.size() && !is(s_[pos_], kSpace) && s_[pos_] != '>' && !starts("/>") && s_[pos_] != '<') ++pos_;
        continue;
      }
      if (!el) {
        // Read with the same checks and kept nowhere.
        if (auto r = attr_value(dropped_, q, start); !r) return r;
        dropped_.clear();
        continue;
      }
      std::string value;
      if (auto r = attr_value(value, q, start); !r) return r;
      // The first of two equal keys holds. A short list is scanned; past it
      // the keys seen on this tag are kept in a set, so that a tag of very
      // many attributes costs time in proportion to them.
      bool taken = false;
      if (el->attrs.size() < kScanAttrs) {
        for (const auto& [k, v] : el->attrs)
          if (k == key) taken = true;
      } else {
        if (!seeded) {
          seen_.clear();
          for (const auto& [k, v] : el->attrs) seen_.insert(k);
          seeded = true;
        }
        taken = !seen_.insert(std::string(key)).second;
      }
      if (!taken) el->attrs.emplace_back(std::string(key), std::move(value));
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::vector<Open> open_elements_;
  std::vector<El> building_;  // the kept elements whose parents are open, in document order
  bool last_ = false;
  std::string raw_;                       // an attribute value before its cleaning
  std::unordered_set<std::string> seen_;  // the keys of a tag of many attributes
  std::string dropped_;                   // text read and not kept
  // Gathering only:
  std::span<const std::string_view> tags_, shallow_;
  const Take* take_ = nullptr;
  El gathered_;                    // the element being gathered
  bool shallow_open_ = false;      // whether it is a shallow one
  std::size_t open_ = 0;           // its level among the open elements, 0 for none
  std::size_t gathered_from_ = 0;  // where its start tag begins
  std::size_t tops_ = 0;           // top-level elements begun so far
  std::string top_name_;           // the name of the last top-level element closed
};

}  // namespace

const El* El::kid(std::string_view tag) const {
  for (const auto& c : children)
    if (c.name == tag) return &c;
  return nullptr;
}

const El* El::last_kid(std::string_view tag) const {
  const El* found = nullptr;
  for (const auto& c : children)
    if (c.name == tag) found = &c;
  return found;
}

std::string El::val(std::string_view tag) const {
  const El* k = kid(tag);
  return k ? std::string(trim(k->text)) : std::string();
}

bool El::yes(std::string_view tag) const {
  const El* k = kid(tag);
  return k && core::text::eq_ignore_ascii_case(trim(k->text), "yes");
}

std::optional<std::string> El::attr(std::string_view key) const {
  for (const auto& [k, v] : attrs)
    if (core::text::eq_ignore_ascii_case(k, key)) return v;
  return std::nullopt;
}

std::string El::name_of() const {
  if (auto a = attr("name")) return std::string(trim(*a));
  if (const El* list = kid("NAME.LIST")) {
    if (const El* n = list->kid("NAME")) return std::string(trim(n->text));
  }
  if (const El* n = kid("NAME")) return std::string(trim(n->text));
  return {};
}

std::expected<std::string, std::string> decode(std::string_view b) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() < 2) {
    auto r = utf8(b);
    if (!r) return std::unexpected("not UTF-8 or UTF-16: " + r.error());
    return r;
  }
  if (at(0) == 0xFE && at(1) == 0xFF) return utf16(b.substr(2), true);
  if (at(0) == 0xFF && at(1) == 0xFE) return utf16(b.substr(2), false);
  if (at(0) == 0x00 && at(1) == 0x3C) return utf16(b, true);
  if (at(0) == 0x3C && at(1) == 0x00) return utf16(b, false);
  if (b.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return utf8(b.substr(3));
  auto r = utf8(b);
  if (!r) return std::unexpected("not UTF-8 or UTF-16: " + r.error());
  return r;
}

std::expected<El, std::string> parse(std::string_view bytes) {
  auto text = decode(bytes);
  if (!text) return std::unexpected(text.error());
  return Reader(*text).run();
}

std::expected<Decoded, std::string> decode_once(std::string_view b) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  const bool utf16_text = b.size() >= 2 && ((at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0xFF && at(1) == 0xFE) ||
                                            (at(0) == 0x00 && at(1) == 0x3C) || (at(0) == 0x3C && at(1) == 0x00));
  if (utf16_text) {
    auto text = decode(b);
    if (!text) return std::unexpected(text.error());
    Decoded d;
    d.owned_ = std::move(*text);
    return d;
  }
  std::string_view body = b;
  if (b.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    body.remove_prefix(3);
    if (auto bad = core::text::first_bad_utf8(body))
      return std::unexpected("invalid UTF-8 sequence at byte " + std::to_string(*bad));
  } else if (auto bad = core::text::first_bad_utf8(body)) {
    return std::unexpected("not UTF-8 or UTF-16: invalid UTF-8 sequence at byte " + std::to_string(*bad));
  }
  Decoded d;
  d.view_ = body;
  return d;
}

std::expected<std::string, std::string> gather(std::string_view text, std::span<const std::string_view> tags,
                                               const Take& take, std::span<const std::string_view> shallow) {
  return Reader(text).gather(tags, shallow, take);
}

std::expected<El, std::string> element(std::string_view text, std::size_t begin, std::size_t end) {
  return Reader(text.substr(begin, end - begin)).run();
}

std::string esc(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace interop::xml
