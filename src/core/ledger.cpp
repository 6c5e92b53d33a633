/*
 * Converts ledgers, their input and bank details to and from JSON, and checks an input's fields
 * for sense. A Ledger is written flat: its id and the keys of its input share one object, which is
 * why both forms go through put_input and get_input. Decoding checks only that keys are present
 * and values have the right type; it does not call validate, which holds the rules on values and
 * between fields. Both stop at the first fault.
 */
#include "core/ledger.hpp"

#include <algorithm>
#include <array>

#include "core/expected.hpp"
#include "core/money.hpp"
#include "core/text.hpp"

namespace core::ledger {

namespace {

// Names are matched to enumerators by position, so the order here must follow GstRegistration.
// They are also the text read and written, so renaming one makes documents with the old name
// unreadable.
constexpr std::array<std::string_view, 5> kGstRegistration = {"Unknown", "Regular", "Composition", "Consumer",
                                                              "Unregistered"};

// The keys of a ledger input, appended to `j` in field order.
void put_input(json::Json& j, const LedgerInput& l) {
  // Key names must agree with those in get_input. An empty optional is written as null and not
  // left out, so an output has the full set of keys.
  j["name"] = l.name;
  j["alias"] = l.alias;
  j["group"] = json::write(l.group);
  j["opening"] = json::write(l.opening);
  j["bill_wise"] = l.bill_wise;
  j["credit_days"] = json::write(l.credit_days);
  j["gst_registration"] = json::write(l.gst_registration);
  j["gstin"] = json::write(l.gstin);
  j["state"] = json::write(l.state);
  j["pan"] = json::write(l.pan);
  j["tds_applicable"] = l.tds_applicable;
  j["cost_centres"] = l.cost_centres;
  j["bank"] = json::write(l.bank);
  j["address"] = l.address;
  j["pincode"] = l.pincode;
  j["duty"] = json::write(l.duty);
  j["tds_nature"] = json::write(l.tds_nature);
}

json::Result<LedgerInput> get_input(const json::Object& o) {
  QV_TRY(name, o.req<std::string>("name"));
  QV_TRY(alias, o.req<std::string>("alias"));
  QV_TRY(group, o.req<GroupId>("group"));
  QV_TRY(opening, o.req<Decimal>("opening"));
  QV_TRY(bill_wise, o.req<bool>("bill_wise"));
  // Absent and null both mean no credit period was given; a number outside 0 to 65535 is a fault.
  QV_TRY(credit_days, o.opt<uint16_t>("credit_days"));
  QV_TRY(gst_registration, o.req<GstRegistration>("gst_registration"));
  QV_TRY(gstin, o.opt<tax_id::Gstin>("gstin"));
  QV_TRY(state, o.opt<tax_id::StateCode>("state"));
  QV_TRY(pan, o.opt<tax_id::Pan>("pan"));
  QV_TRY(tds_applicable, o.req<bool>("tds_applicable"));
  QV_TRY(cost_centres, o.req<bool>("cost_centres"));
  QV_TRY(bank, o.opt<BankDetails>("bank"));
  // The address and the pincode are written as plain strings, but a document without them still
  // decodes, with empty text.
  QV_TRY(address, o.get_or<std::string>("address", {}));
  QV_TRY(pincode, o.get_or<std::string>("pincode", {}));
  QV_TRY(duty, o.opt<taxes::Duty>("duty"));
  QV_TRY(tds_nature, o.opt<taxes::TdsNature>("tds_nature"));
  // Designated initialisers must follow the order of the members' declaration, so a new field goes
  // in the same place here as in the struct.
  return LedgerInput{
      .name = std::move(name),
      .alias = std::move(alias),
      .group = group,
      .opening = opening,
      .bill_wise = bill_wise,
      .credit_days = credit_days,
      .gst_registration = gst_registration,
      .gstin = std::move(gstin),
      .state = state,
      .pan = std::move(pan),
      .tds_applicable = tds_applicable,
      .cost_centres = cost_centres,
      .bank = std::move(bank),
      .address = std::move(address),
      .pincode = std::move(pincode),
      .duty = duty,
      .tds_nature = std::move(tds_nature),
  };
}

}  // namespace

std::span<const std::string_view> variant_names(json::As<GstRegistration>) { return kGstRegistration; }

// Sets only the two arguments and leaves the rest at the struct's defaults; nothing is checked
// until validate is called.
LedgerInput LedgerInput::new_(std::string name, GroupId group) {
  LedgerInput l;
  l.name = std::move(name);
  l.group = group;
  return l;
}

// Gives the first fault found, under the name of its field, so the order of the checks decides
// what the caller sees.
std::expected<void, ValidationError> LedgerInput::validate() const {
  if (auto r = required("name", name); !r) return r;
  if (!tax_id::is_pincode_or_empty(pincode))
    return std::unexpected(ValidationError::invalid("pincode", "must be 6 digits"));
  if (tds_nature) {
    const auto& t = *tds_nature;
    // The rate must be above 0 and at most 100: 0 is refused, 0.01 and 100 pass. A blank section
    // is refused even with a good rate.
    if (text::is_blank(t.section) || t.rate <= Decimal() || t.rate > Decimal::from_i64(100))
      return std::unexpected(ValidationError::invalid("tds_nature", "give the section and a rate between 0 and 100"));
  }
  // The converted amount is dropped; the call only proves that the opening balance can be held in
  // paise, and its own error text is passed on.
  if (auto p = money::to_paise(opening); !p)
    return std::unexpected(ValidationError::invalid("opening", p.error().text()));
  if (gstin) {
    // Compared only when both are given; a missing state is no fault, since effective_state then
    // takes it from the GSTIN.
    if (state && *state != gstin->state())
      return std::unexpected(ValidationError::invalid("state", "GSTIN is for " + std::string(gstin->state().name()) +
                                                                   " but State is " + std::string(state->name())));
    // The rule runs one way: a GSTIN rules out these two registrations, but no registration
    // demands a GSTIN here.
    if (gst_registration == GstRegistration::Consumer || gst_registration == GstRegistration::Unregistered)
      return std::unexpected(ValidationError::invalid("gstin", "an unregistered/consumer party has no GSTIN"));
  }
  return {};
}

// A state given outright wins over the one in the GSTIN. After validate the two agree when both
// are set, so the order matters only for unchecked input.
std::optional<tax_id::StateCode> LedgerInput::effective_state() const {
  if (state) return state;
  if (gstin) return gstin->state();
  return std::nullopt;
}

json::Json encode(const BankDetails& b) {
  json::Json j = json::Json::object();
  j["account_holder"] = b.account_holder;
  j["account_no"] = b.account_no;
  j["ifsc"] = b.ifsc;
  j["bank_name"] = b.bank_name;
  return j;
}

json::Result<BankDetails> decode(const json::Json& j, json::As<BankDetails>) {
  QV_TRY(o, json::Object::of(j, "struct BankDetails"));
  QV_TRY(account_holder, o.req<std::string>("account_holder"));
  QV_TRY(account_no, o.req<std::string>("account_no"));
  QV_TRY(ifsc, o.req<std::string>("ifsc"));
  QV_TRY(bank_name, o.req<std::string>("bank_name"));
  // The four values are strings matched by position, so a swapped pair would still compile and put
  // text in the wrong field.
  return BankDetails{std::move(account_holder), std::move(account_no), std::move(ifsc), std::move(bank_name)};
}

json::Json encode(const LedgerInput& l) {
  json::Json j = json::Json::object();
  put_input(j, l);
  return j;
}

json::Result<LedgerInput> decode(const json::Json& j, json::As<LedgerInput>) {
  QV_TRY(o, json::Object::of(j, "struct LedgerInput"));
  return get_input(o);
}

json::Json encode(const Ledger& l) {
  json::Json j = json::Json::object();
  // Added before the input's keys so that the id comes first in the output.
  j["id"] = json::write(l.id);
  put_input(j, l.input);
  return j;
}

json::Result<Ledger> decode(const json::Json& j, json::As<Ledger>) {
  QV_TRY(o, json::Object::of(j, "struct Ledger"));
  QV_TRY(id, o.req<LedgerId>("id"));
  // Reads from the same object as the id, not from a nested one. As unknown keys are ignored, a
  // Ledger document also decodes as a LedgerInput, without its id.
  QV_TRY(input, get_input(o));
  return Ledger{id, std::move(input)};
}

}  // namespace core::ledger
