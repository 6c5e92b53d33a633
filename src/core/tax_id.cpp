/*
 * Turns raw numbers and text into state codes, PANs and GSTINs that have passed their checks, or
 * says why not. Text is first trimmed and capitalised, and that normalised form is both stored and
 * quoted in errors. Parsing a GSTIN builds on the state table, the PAN shape and the check
 * character, and the JSON readers go through the same parsers.
 */
#include "core/tax_id.hpp"

#include "core/expected.hpp"
#include "core/text.hpp"

namespace core::tax_id {

namespace {

// A character's position is its value in check_char (A is 10, Z is 35), so the order matters.
constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Five letters, four digits, one letter.
bool is_pan_text(std::string_view t) {
  if (t.size() != 10) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    bool ok = (i < 5 || i == 9) ? is_upper(t[i]) : is_digit(t[i]);
    if (!ok) return false;
  }
  return true;
}

// The codes have gaps, such as 25 and 28, so the table is searched and not indexed. The pointer is
// into STATES and stays valid.
const StateRow* find_state(uint8_t code) {
  for (const auto& row : STATES)
    if (row.code.code() == code) return &row;
  return nullptr;
}

std::string normalise(std::string_view text) { return text::ascii_upper(text::trim(text)); }

}  // namespace

std::optional<StateCode> StateCode::new_(uint8_t n) {
  if (const auto* row = find_state(n)) return row->code;
  return std::nullopt;
}

std::expected<StateCode, std::string> StateCode::from_u8(uint8_t n) {
  if (auto s = new_(n)) return *s;
  std::string digits = std::to_string(n);
  // Of the codes below 10 only 0 is unknown, so this pads just that one, to 00.
  if (digits.size() < 2) digits.insert(0, "0");
  return std::unexpected("unknown GST state code " + digits);
}

std::string_view StateCode::name() const { return state_name(code_); }

std::string_view state_name(uint8_t code) {
  const auto* row = find_state(code);
  return row ? row->name : std::string_view{};
}

std::expected<Pan, std::string> Pan::parse(std::string_view text) {
  std::string t = normalise(text);
  if (!is_pan_text(t)) return std::unexpected(text::quoted(t) + " is not a valid PAN");
  return Pan(std::move(t));
}

std::expected<Gstin, std::string> Gstin::parse(std::string_view text) {
  std::string t = normalise(text);
  auto fail = [&](std::string_view reason) {
    return std::unexpected(text::quoted(t) + " is not a valid GSTIN: " + std::string(reason));
  };
  if (t.size() != 15) return fail("must be 15 letters/digits");
  for (char c : t)
    if (kAlphabet.find(c) == std::string_view::npos) return fail("must be 15 letters/digits");
  // Letters pass the alphabet check, so both characters are tested as digits before the
  // arithmetic; the result, at most 99, fits a uint8_t.
  if (!is_digit(t[0]) || !is_digit(t[1]) || !StateCode::new_(static_cast<uint8_t>((t[0] - '0') * 10 + (t[1] - '0'))))
    return fail("unknown state code");
  if (!is_pan_text(std::string_view(t).substr(2, 10))) return fail("characters 3-12 must be a PAN");
  if (t[14] != check_char(std::string_view(t).substr(0, 14))) return fail("check character mismatch");
  return Gstin(std::move(t));
}

StateCode Gstin::state() const {
  // The parse accepted only a known code here.
  return detail::unchecked_state(static_cast<uint8_t>((text_[0] - '0') * 10 + (text_[1] - '0')));
}

char check_char(std::string_view text) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto v = kAlphabet.find(text[i]);
    // Only digits and capitals reach here; anything else counts as 0.
    unsigned value = v == std::string_view::npos ? 0 : static_cast<unsigned>(v);
    // Every second character counts double, and the two base-36 digits of the product are added: Z
    // in second place gives 70, which is 1 * 36 + 34, so 35.
    unsigned p = value * (i % 2 == 0 ? 1 : 2);
    sum += p / 36 + p % 36;
  }
  unsigned r = sum % 36;
  // With r = 0 the index would be 36, one past the last character.
  return r == 0 ? '0' : kAlphabet[36 - r];
}

json::Json encode(const StateCode& s) { return json::Json(s.code()); }

json::Result<StateCode> decode(const json::Json& j, json::As<StateCode>) {
  QV_TRY(n, json::read<uint8_t>(j));
  auto s = StateCode::from_u8(n);
  if (!s) return json::fail(s.error());
  return *s;
}

json::Json encode(const Pan& p) { return json::Json(p.str()); }

// The value holds the normalised text, so a PAN read in small letters is written back in capitals.
json::Result<Pan> decode(const json::Json& j, json::As<Pan>) {
  QV_TRY(s, json::read<std::string>(j));
  auto p = Pan::parse(s);
  if (!p) return json::fail(p.error());
  return *p;
}

json::Json encode(const Gstin& g) { return json::Json(g.str()); }

json::Result<Gstin> decode(const json::Json& j, json::As<Gstin>) {
  QV_TRY(s, json::read<std::string>(j));
  auto g = Gstin::parse(s);
  if (!g) return json::fail(g.error());
  return *g;
}

}  // namespace core::tax_id
