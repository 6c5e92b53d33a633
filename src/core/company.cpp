/*
 * Builds, checks and serialises the company record and works out its financial years. `validate`
 * stops at the first broken rule, so the order of its checks decides which error a caller sees.
 * Both calendar methods go through `with_year`, which is exact only for starts that `validate`
 * accepts. The decoders refuse missing keys and ill-typed values but do not call `validate`, so a
 * record that was read can still break the rules between fields.
 */
#include "core/company.hpp"

#include <algorithm>
#include <chrono>

#include "core/expected.hpp"
#include "core/text.hpp"

namespace core::company {

namespace {

// The date with the month and day of `md` in `year`. Computed on the day count,
// so it exists for any year; a 29 February in a common year falls on 1 March
// (only a start refused by `validate` can ask for that).
Date with_year(Date md, int year) {
  using namespace std::chrono;
  // Built unchecked on purpose: the conversion counts days from the first of the month, so 29
  // February 2023 becomes 1 February plus 28 days, 1 March.
  year_month_day ymd{std::chrono::year{year}, month{md.month()}, day{md.day()}};
  return Date::from_sys_days(sys_days{ymd});
}

}  // namespace

Company Company::new_(std::string name, tax_id::StateCode state, int year) {
  // The clamp makes the unwrapping below sound, as 1 April exists in each year from 1 to 9999; 0
  // becomes 1 and 12000 becomes 9999.
  year = std::clamp(year, 1, 9999);
  const Date start = *Date::from_ymd(year, 4, 1);
  // Copied before `name` is moved from below; later it would be left unspecified.
  std::string mailing = name;
  return Company{
      .name = std::move(name),
      .mailing_name = std::move(mailing),
      .address = {},
      .state = state,
      .pincode = {},
      .gstin = std::nullopt,
      .pan = std::nullopt,
      .fy_start = start,
      .books_from = start,
      .features = Features{.inventory = true,
                           .gst = true,
                           .tds = false,
                           .cost_centres = false,
                           .multi_currency = false,
                           .bill_wise = true},
      .gst_scheme = taxes::GstScheme::Regular,
      .print = PrintSettings{},
  };
}

std::expected<void, ValidationError> Company::validate() const {
  if (auto r = required("name", name); !r) return r;
  // Must precede the `books_from` check, whose upper bound would otherwise slip from 29 February
  // to 1 March.
  if (fy_start.month() == 2 && fy_start.day() == 29)
    return std::unexpected(ValidationError::invalid("fy_start", std::string(kLeapDayStart)));
  // Half-open range: with a start of 1 April 2025, 31 March 2026 passes and 1 April 2026 is
  // refused.
  if (books_from < fy_start || books_from >= fy_start_of_next(fy_start))
    return std::unexpected(ValidationError::invalid("books_from", "must fall within the first financial year"));
  if (gstin) {
    if (gstin->state() != state)
      return std::unexpected(ValidationError::invalid(
          "gstin",
          "GSTIN is for " + std::string(gstin->state().name()) + " but company state is " + std::string(state.name())));
    // The PAN is compared only when there is a GSTIN to hold it against; a PAN alone passes.
    if (pan && pan->str() != gstin->pan_part())
      return std::unexpected(ValidationError::invalid("pan", "does not match GSTIN"));
  }
  if (!tax_id::is_pincode_or_empty(pincode))
    return std::unexpected(ValidationError::invalid("pincode", "must be 6 digits"));
  return {};
}

// Tries the start in the calendar year of `d`, then steps back a year if that lies after `d`. For
// an April start, 31 March 2026 is before 1 April 2026, so the answer is 1 April 2025.
Date Company::fy_containing(Date d) const {
  const Date s = with_year(fy_start, d.year());
  return d >= s ? s : with_year(fy_start, d.year() - 1);
}

// Day and month come from `start`, not from the member `fy_start`, so the caller must pass the
// first day of a year.
Date Company::fy_start_of_next(Date start) const { return with_year(start, start.year() + 1); }

// ---- JSON ------------------------------------------------------------------

json::Json encode(const Features& f) {
  // Keys are written in the order they are assigned here, and the tests compare the exact text.
  json::Json j = json::Json::object();
  j["inventory"] = f.inventory;
  j["gst"] = f.gst;
  j["tds"] = f.tds;
  j["cost_centres"] = f.cost_centres;
  j["multi_currency"] = f.multi_currency;
  j["bill_wise"] = f.bill_wise;
  return j;
}

json::Result<Features> decode(const json::Json& j, json::As<Features>) {
  QV_TRY(o, json::Object::of(j, "struct Features"));
  QV_TRY(inventory, o.req<bool>("inventory"));
  QV_TRY(gst, o.req<bool>("gst"));
  QV_TRY(tds, o.req<bool>("tds"));
  QV_TRY(cost_centres, o.req<bool>("cost_centres"));
  QV_TRY(multi_currency, o.req<bool>("multi_currency"));
  QV_TRY(bill_wise, o.req<bool>("bill_wise"));
  // Filled by position: six bools in the order of the struct, so a swap would compile and silently
  // switch the wrong feature.
  return Features{inventory, gst, tds, cost_centres, multi_currency, bill_wise};
}

json::Json encode(const PrintSettings& p) {
  json::Json j = json::Json::object();
  j["terms"] = p.terms;
  j["bank_details"] = p.bank_details;
  j["copies"] = p.copies;
  return j;
}

json::Result<PrintSettings> decode(const json::Json& j, json::As<PrintSettings>) {
  QV_TRY(o, json::Object::of(j, "struct PrintSettings"));
  QV_TRY(terms, o.req<std::string>("terms"));
  QV_TRY(bank_details, o.req<std::string>("bank_details"));
  // Read as `uint8_t`, so 256 and -1 are refused rather than wrapped.
  QV_TRY(copies, o.req<uint8_t>("copies"));
  return PrintSettings{std::move(terms), std::move(bank_details), copies};
}

json::Json encode(const Company& c) {
  json::Json j = json::Json::object();
  j["name"] = c.name;
  j["mailing_name"] = c.mailing_name;
  j["address"] = c.address;
  j["state"] = json::write(c.state);
  j["pincode"] = c.pincode;
  // An absent GSTIN or PAN is still written, as null, so the set of keys stays the same for each
  // company.
  j["gstin"] = json::write(c.gstin);
  j["pan"] = json::write(c.pan);
  j["fy_start"] = json::write(c.fy_start);
  j["books_from"] = json::write(c.books_from);
  j["features"] = encode(c.features);
  j["gst_scheme"] = json::write(c.gst_scheme);
  j["print"] = encode(c.print);
  return j;
}

json::Result<Company> decode(const json::Json& j, json::As<Company>) {
  QV_TRY(o, json::Object::of(j, "struct Company"));
  QV_TRY(name, o.req<std::string>("name"));
  QV_TRY(mailing_name, o.req<std::string>("mailing_name"));
  QV_TRY(address, o.req<std::string>("address"));
  QV_TRY(state, o.req<tax_id::StateCode>("state"));
  QV_TRY(pincode, o.req<std::string>("pincode"));
  QV_TRY(gstin, o.opt<tax_id::Gstin>("gstin"));
  QV_TRY(pan, o.opt<tax_id::Pan>("pan"));
  QV_TRY(fy_start, o.req<Date>("fy_start"));
  QV_TRY(books_from, o.req<Date>("books_from"));
  QV_TRY(features, o.req<Features>("features"));
  // A missing or null key gives the fallback, but a present value that cannot be read is still an
  // error.
  QV_TRY(gst_scheme, o.get_or<taxes::GstScheme>("gst_scheme", taxes::GstScheme::Regular));
  QV_TRY(print, o.get_or<PrintSettings>("print", PrintSettings{}));
  return Company{
      .name = std::move(name),
      .mailing_name = std::move(mailing_name),
      .address = std::move(address),
      .state = state,
      .pincode = std::move(pincode),
      .gstin = std::move(gstin),
      .pan = std::move(pan),
      .fy_start = fy_start,
      .books_from = books_from,
      .features = features,
      .gst_scheme = gst_scheme,
      .print = std::move(print),
  };
}

}  // namespace core::company
