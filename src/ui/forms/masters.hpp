#pragma once
// The company form and the account master forms: the field list that the
// workspace hands to a `MasterForm`, and the submit callback that turns the
// submitted texts into the record, calls the books and answers `Saved` or a
// `SubmitError` on the field at fault.
//
//   auto fields = ui::masters::ledger_fields(groups, nullptr, company.features);
//   ui::OnSubmit submit = ui::masters::save_ledger(books, "asha", std::nullopt);
//   // ... MasterForm::new_("Ledger Creation", fields, submit, ...)
//
// Every callback reads a submitted key trimmed of surrounding white space (a
// missing key is the empty text), matches names exactly (letter case
// included), takes a yes/no field as yes only for "Yes", fetches the lists it
// needs afresh from the books on every call, and may be called any number of
// times (the form stays open after an error). Confirmations quote the name
// ("Ledger \"Cash\" saved"). Nothing is written when a callback fails before
// its books call.
//
// Field lists and callbacks hold copies of what they capture (the group list
// of the ledger form's visibility rules, the books handle, the user name, the
// record being altered); they run on the user-interface thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/company.hpp"
#include "core/cost.hpp"
#include "core/date.hpp"
#include "core/group.hpp"
#include "core/ledger.hpp"
#include "engine/books.hpp"
#include "ui/forms/field.hpp"

namespace ui::masters {

using core::company::Company;
using core::company::Features;
using core::cost::CostCategory;
using core::cost::CostCentre;
using core::group::Group;
using core::ledger::Ledger;
using core::ledger::LedgerInput;

// The submitted text of `key` (the first pair with it) trimmed of surrounding
// white space, or the empty text when no pair has the key.
std::string_view get(const Submission& pairs, std::string_view key);

// ---- company ------------------------------------------------------------------

// 1 April of the financial year that holds `today`: of today's year from April
// on, else of the year before.
core::Date fy_start_for(core::Date today);

// The fields of the company form: 13 for a new company (`altered` null), whose
// texts are those of a new company in Maharashtra for the current financial
// year; 16 for an alteration, filled from `altered` and with the print settings
// (invoice terms joined with "; ", bank details, copies 1 to 3).
std::vector<Field> company_fields(const Company* altered);

// The company the texts describe, on `altered` (an alteration) or on a new
// company. A failure names its field: "state" ("pick a state"), "fy_start",
// "books_from", "gstin", "pan", or the field of the company's own validation.
// Print settings are read only when the texts carry "print_terms".
std::expected<Company, SubmitError> company_from(const Submission& pairs, const Company* altered);

// The path of a free company file in `folder`: the slug of `name` ("company"
// when it has none) with ".ledger", else with "-2.ledger", "-3.ledger" and so
// on; the first for which the file system reports no entry.
std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view name);

// The creation form's callback: builds the company, creates its file in
// `folder` exclusively (a name taken meanwhile moves on to the next free
// name, so two creations never share a file), writes the new company into it
// and answers `Saved::Company` with the path, the open store and
// "Created {}". A file whose creation failed after it was made is removed.
OnSubmit create_company(std::filesystem::path folder, std::string user);

// The alteration form's callback: reads the current company, applies the
// texts to it and saves it with `alter_company`; answers "Company details saved".
OnSubmit alter_company(std::shared_ptr<engine::Books> books, std::string user);

// ---- groups and ledgers ---------------------------------------------------------

// The five fields of the group form, from the group list; `altered` (null for
// a new group) is left out of its own parent choices.
std::vector<Field> group_fields(const std::vector<Group>& groups, const Group* altered);

// The group form's callback (`altered`: the id of the group being altered).
// Answers `Saved::Message` "Group {} saved".
OnSubmit save_group(std::shared_ptr<engine::Books> books, std::string user, std::optional<core::GroupId> altered);

// The 21 fields of the ledger form. Their visibility follows the group chosen
// (bank details under the seeded bank groups, address and pincode under the
// seeded party groups, the duty under "Duties & Taxes", TDS for expense groups)
// and the company's bill-wise and cost-centre switches. `altered` is the stored
// input of the ledger being altered (null for a new ledger). The opening
// amount's default side is credit when the initial group is a liability or
// income group.
std::vector<Field> ledger_fields(const std::vector<Group>& groups, const LedgerInput* altered,
                                 const Features& features);

// The ledger form's callback (`altered`: the ledger being altered, with its id
// and stored input). Answers `Saved::Master` "Ledger {} saved" with the name.
OnSubmit save_ledger(std::shared_ptr<engine::Books> books, std::string user, std::optional<Ledger> altered);

// ---- cost categories and cost centres ---------------------------------------------

// The three fields of the cost centre form; `altered` (null for a new centre)
// is left out of its own parent choices.
std::vector<Field> cost_centre_fields(const std::vector<CostCategory>& categories,
                                      const std::vector<CostCentre>& centres, const CostCentre* altered);

// The cost centre form's callback; answers `Saved::Master` "Cost centre {} saved".
OnSubmit save_cost_centre(std::shared_ptr<engine::Books> books, std::string user,
                          std::optional<core::CostCentreId> altered);

// The cost category form's callback (its one field is "name"); answers
// `Saved::Master` "Cost category {} saved".
OnSubmit save_cost_category(std::shared_ptr<engine::Books> books, std::string user);

}  // namespace ui::masters
