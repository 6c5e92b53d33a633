#pragma once
// The fixture of the master form tests: a fresh company file in a temporary
// folder (bill-wise and cost centres on), its store as the books, and helpers
// to run a submit callback and read what it answered or what the books hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/company.hpp"
#include "core/tax_id.hpp"
#include "storage/store.hpp"
#include "storage/store_fixture_test.hpp"
#include "ui/forms/field.hpp"

namespace ui::test {

// A GSTIN of Maharashtra (27) for the PAN "AAPFU0939F", with its check character.
inline std::string gstin_27() {
  std::string g = "27AAPFU0939F1Z";
  g += core::tax_id::check_char(g);
  return g;
}

class MastersFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto company = core::company::Company::new_("Fixture Traders", *core::tax_id::StateCode::new_(27), 2026);
    company.features.cost_centres = true;
    auto made = storage::Store::create_with(dir.path() / "fixture.ledger", company, "asha", std::nullopt);
    ASSERT_TRUE(made) << made.error();
    store = *made;
    books = store;
  }

  // The status text of a successful answer; fails the test on an error.
  static std::string message_of(const SubmitResult& r) {
    if (!r) {
      ADD_FAILURE() << "refused: " << r.error().message;
      return {};
    }
    if (const auto* m = std::get_if<SavedKind::Master>(&*r)) return m->message;
    if (const auto* m = std::get_if<SavedKind::Message>(&*r)) return m->text;
    if (const auto* m = std::get_if<SavedKind::Company>(&*r)) return m->message;
    ADD_FAILURE() << "unexpected answer";
    return {};
  }

  // The refusal of an answer as "field: message" ("-" for no field).
  static std::string refusal_of(const SubmitResult& r) {
    if (r) return "saved";
    return std::string(r.error().field.value_or("-")) + ": " + r.error().message;
  }

  // The value of a books result; a failure ends the test.
  template <class T>
  static T value(engine::BooksResult<T> r) {
    if (!r) throw std::runtime_error("books refused: " + r.error().text());
    return std::move(*r);
  }

  const core::group::Group* group(std::string_view name) {
    groups_ = value(books->groups());
    for (const auto& g : groups_)
      if (g.name == name) return &g;
    return nullptr;
  }
  const core::ledger::Ledger* ledger(std::string_view name) {
    ledgers_ = value(books->ledgers());
    for (const auto& l : ledgers_)
      if (l.input.name == name) return &l;
    return nullptr;
  }

  storage::testing::TempDir dir;
  std::shared_ptr<storage::Store> store;
  std::shared_ptr<engine::Books> books;

 private:
  std::vector<core::group::Group> groups_;
  std::vector<core::ledger::Ledger> ledgers_;
};

// The keys of `fields`, in field order, that stand in `base` or in `extra`:
// what a form shows when exactly those fields are visible.
inline std::vector<std::string> keys_among(const std::vector<Field>& fields, const std::vector<std::string>& base,
                                           const std::vector<std::string>& extra) {
  std::vector<std::string> keys;
  for (const auto& f : fields)
    if (std::ranges::find(base, std::string(f.key)) != base.end() ||
        std::ranges::find(extra, std::string(f.key)) != extra.end())
      keys.emplace_back(f.key);
  return keys;
}

}  // namespace ui::test
