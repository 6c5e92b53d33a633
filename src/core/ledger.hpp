#pragma once
// Account ledgers: the input that defines a ledger (what a form, the
// interchange import or a remote call supplies, and what the store keeps as
// JSON) and the stored ledger with its id.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/decimal.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/tax_id.hpp"
#include "core/taxes.hpp"
#include "core/validation.hpp"

namespace core::ledger {

// The GST registration type of a party.
enum class GstRegistration { Unknown, Regular, Composition, Consumer, Unregistered };

std::span<const std::string_view> variant_names(json::As<GstRegistration>);

// The bank account of a party or of a bank ledger.
struct BankDetails {
  std::string account_holder;
  std::string account_no;
  std::string ifsc;
  std::string bank_name;
  friend bool operator==(const BankDetails&, const BankDetails&) = default;
};

// The whole definition of a ledger.
struct LedgerInput {
  std::string name;
  std::string alias;  // second name, may be empty
  GroupId group;
  Decimal opening;  // rupees, debit positive, credit negative; must be whole paise
  bool bill_wise = false;
  std::optional<uint16_t> credit_days;  // default credit period
  GstRegistration gst_registration = GstRegistration::Unknown;
  std::optional<tax_id::Gstin> gstin;  // GSTIN or UIN of the party
  std::optional<tax_id::StateCode> state;
  std::optional<tax_id::Pan> pan;
  bool tds_applicable = false;
  bool cost_centres = false;  // its voucher lines take cost-centre allocations
  std::optional<BankDetails> bank;
  std::string address;
  std::string pincode;                         // empty or exactly 6 ASCII digits
  std::optional<taxes::Duty> duty;             // the tax a ledger under "Duties & Taxes" collects
  std::optional<taxes::TdsNature> tds_nature;  // TDS section, rate and thresholds

  // A ledger named `name` under `group` with every other field empty, off or
  // absent (opening 0, registration Unknown).
  static LedgerInput new_(std::string name, GroupId group);

  // The first failing check, in this order: name, pincode, tds_nature, opening
  // (whole paise), state (matches the GSTIN), gstin (not for an unregistered or
  // consumer party).
  std::expected<void, ValidationError> validate() const;

  // The ledger's own state when set, else the state of its GSTIN, else none.
  std::optional<tax_id::StateCode> effective_state() const;

  friend bool operator==(const LedgerInput&, const LedgerInput&) = default;
};

// A stored ledger: its id and its definition.
struct Ledger {
  LedgerId id;
  LedgerInput input;
  friend bool operator==(const Ledger&, const Ledger&) = default;
};

// JSON forms, keys in field order, absent optionals as null.
// LedgerInput: "name", "alias", "group", "opening", "bill_wise",
// "gst_registration", "tds_applicable" and "cost_centres" required; a missing
// "address" or "pincode" is the empty text, any other missing key none.
// Ledger: one flat object, "id" followed by the keys of its input.
// BankDetails: all four keys required.
json::Json encode(const BankDetails& b);
json::Result<BankDetails> decode(const json::Json& j, json::As<BankDetails>);
json::Json encode(const LedgerInput& l);
json::Result<LedgerInput> decode(const json::Json& j, json::As<LedgerInput>);
json::Json encode(const Ledger& l);
json::Result<Ledger> decode(const json::Json& j, json::As<Ledger>);

}  // namespace core::ledger
