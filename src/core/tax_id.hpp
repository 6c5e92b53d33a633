#pragma once
// The validated tax identifiers of Indian GST and income tax: the GST state
// code, the PAN and the GSTIN, with the table of state codes and names. A value
// of these types exists only after its check passed, so holders can rely on it.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace core::tax_id {

class StateCode;
namespace detail {
constexpr StateCode unchecked_state(uint8_t code);
}

// A GST state code, always one of the codes of STATES.
class StateCode {
 public:
  // The state code n, or nothing when n is not in the table.
  static std::optional<StateCode> new_(uint8_t n);
  // As new_, with the error text "unknown GST state code {:02}" (0 gives "... 00").
  static std::expected<StateCode, std::string> from_u8(uint8_t n);

  constexpr uint8_t code() const { return code_; }
  // The state's name from STATES.
  std::string_view name() const;

  friend constexpr auto operator<=>(const StateCode&, const StateCode&) = default;

 private:
  constexpr explicit StateCode(uint8_t code) : code_(code) {}
  friend constexpr StateCode detail::unchecked_state(uint8_t code);
  uint8_t code_;
};

namespace detail {
constexpr StateCode unchecked_state(uint8_t code) { return StateCode(code); }
}  // namespace detail

struct StateRow {
  StateCode code;
  std::string_view name;
};

// Every GST state code with its name, in code order (the order of pick lists).
inline constexpr std::array<StateRow, 37> STATES{{
    {detail::unchecked_state(1), "Jammu & Kashmir"},
    {detail::unchecked_state(2), "Himachal Pradesh"},
    {detail::unchecked_state(3), "Punjab"},
    {detail::unchecked_state(4), "Chandigarh"},
    {detail::unchecked_state(5), "Uttarakhand"},
    {detail::unchecked_state(6), "Haryana"},
    {detail::unchecked_state(7), "Delhi"},
    {detail::unchecked_state(8), "Rajasthan"},
    {detail::unchecked_state(9), "Uttar Pradesh"},
    {detail::unchecked_state(10), "Bihar"},
    {detail::unchecked_state(11), "Sikkim"},
    {detail::unchecked_state(12), "Arunachal Pradesh"},
    {detail::unchecked_state(13), "Nagaland"},
    {detail::unchecked_state(14), "Manipur"},
    {detail::unchecked_state(15), "Mizoram"},
    {detail::unchecked_state(16), "Tripura"},
    {detail::unchecked_state(17), "Meghalaya"},
    {detail::unchecked_state(18), "Assam"},
    {detail::unchecked_state(19), "West Bengal"},
    {detail::unchecked_state(20), "Jharkhand"},
    {detail::unchecked_state(21), "Odisha"},
    {detail::unchecked_state(22), "Chhattisgarh"},
    {detail::unchecked_state(23), "Madhya Pradesh"},
    {detail::unchecked_state(24), "Gujarat"},
    {detail::unchecked_state(26), "Dadra & Nagar Haveli and Daman & Diu"},
    {detail::unchecked_state(27), "Maharashtra"},
    {detail::unchecked_state(29), "Karnataka"},
    {detail::unchecked_state(30), "Goa"},
    {detail::unchecked_state(31), "Lakshadweep"},
    {detail::unchecked_state(32), "Kerala"},
    {detail::unchecked_state(33), "Tamil Nadu"},
    {detail::unchecked_state(34), "Puducherry"},
    {detail::unchecked_state(35), "Andaman & Nicobar Islands"},
    {detail::unchecked_state(36), "Telangana"},
    {detail::unchecked_state(37), "Andhra Pradesh"},
    {detail::unchecked_state(38), "Ladakh"},
    {detail::unchecked_state(97), "Other Territory"},
}};

// The name of the state with this code, or the empty text when it is not a code.
std::string_view state_name(uint8_t code);

// A Permanent Account Number: five letters A-Z, four digits, one letter A-Z.
class Pan {
 public:
  // Trims Unicode white space and capitalises ASCII letters, then checks the
  // shape. The error reads "{quoted} is not a valid PAN".
  static std::expected<Pan, std::string> parse(std::string_view text);

  const std::string& str() const { return text_; }  // the 10 characters

  friend bool operator==(const Pan&, const Pan&) = default;
  friend auto operator<=>(const Pan&, const Pan&) = default;

 private:
  explicit Pan(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// A GSTIN: a known state code, a PAN, two free characters and a check character.
class Gstin {
 public:
  // Trims and capitalises as Pan::parse, then checks length and alphabet, state
  // code, PAN and check character in this order. The error reads
  // "{quoted} is not a valid GSTIN: {reason}".
  static std::expected<Gstin, std::string> parse(std::string_view text);

  const std::string& str() const { return text_; }  // the 15 characters
  // The state of the first two characters.
  StateCode state() const;
  // Characters 3-12, the PAN of the registered person.
  std::string_view pan_part() const { return std::string_view(text_).substr(2, 10); }

  friend bool operator==(const Gstin&, const Gstin&) = default;
  friend auto operator<=>(const Gstin&, const Gstin&) = default;

 private:
  explicit Gstin(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// The GSTIN check character of a text of digits and capital letters (base-36
// Luhn scheme); '0' for the empty text.
char check_char(std::string_view text);

// JSON forms: a state code is a JSON integer, a PAN and a GSTIN their text; a
// reader passes the text through the parser and fails with its message.
json::Json encode(const StateCode& s);
json::Result<StateCode> decode(const json::Json& j, json::As<StateCode>);
json::Json encode(const Pan& p);
json::Result<Pan> decode(const json::Json& j, json::As<Pan>);
json::Json encode(const Gstin& g);
json::Result<Gstin> decode(const json::Json& j, json::As<Gstin>);

// A postal index number as the records keep it: empty (none) or exactly six digits.
inline bool is_pincode_or_empty(std::string_view s) {
  if (s.empty()) return true;
  if (s.size() != 6) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace core::tax_id
