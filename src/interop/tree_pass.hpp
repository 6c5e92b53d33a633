#pragma once
// The tree passes of the import: masters that hang in a tree by their PARENT
// (account groups, stock groups, stock categories, godowns, cost centres) are
// created parent first, whatever the order of the file.
//
// Elements whose name the books already hold are counted as existing (by the
// first list only, so two new elements of one name are both pending). Each
// pass lists the records afresh and creates, in file order, every pending
// element whose parent is absent or listed; readiness is decided once at the
// start of a pass. A pass with nothing ready ends the step with the parent
// problem for every element still waiting (a missing parent or a cycle).

#include <optional>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "interop/import.hpp"

namespace interop::import::detail {

// `list()` gives BooksResult<std::vector<Rec>> (records with `id` and `name`);
// `create(el, name, parent)` makes the record and gives an error text on a
// refusal or when the element cannot be read.
template <class List, class Create>
engine::BooksResult<void> trees(Run& run, Elements els, std::string_view noun, List list, Create create) {
  QV_TRY(first, list());
  std::vector<const El*> pending;
  for (const El* el : els) {
    std::string name = el->name_of();
    bool found = false;
    for (const auto& r : first)
      if (same(r.name, name)) found = true;
    if (found) ++run.report.existing;
    else pending.push_back(el);
  }
  auto label = [&](const El& el) { return std::string(noun) + " " + el.name_of(); };
  while (!pending.empty()) {
    QV_TRY(listed, list());
    std::vector<const El*> ready, waiting;
    for (const El* el : pending) {
      auto parent = parent_of(*el);
      bool ok = !parent;
      if (parent)
        for (const auto& r : listed)
          if (same(r.name, *parent)) ok = true;
      (ok ? ready : waiting).push_back(el);
    }
    if (ready.empty()) {
      for (const El* el : waiting)
        run.fail(label(*el), "parent " + core::text::quoted(parent_of(*el).value_or("")) +
                                 " is not in the file or the books");
      return {};
    }
    for (const El* el : ready) {
      auto fresh = list();
      if (!fresh) {
        run.fail(label(*el), fresh.error());
        continue;
      }
      using Id = decltype(fresh->front().id);
      std::optional<Id> parent_id;
      if (auto parent = parent_of(*el)) {
        for (const auto& r : *fresh) {
          if (same(r.name, *parent)) {
            parent_id = r.id;
            break;
          }
        }
      }
      auto made = create(*el, el->name_of(), parent_id);
      if (made) run.made(noun);
      else run.fail(label(*el), made.error());
    }
    pending = std::move(waiting);
  }
  return {};
}

}  // namespace interop::import::detail
