#pragma once
// The tree passes of the import: masters that hang in a tree by their PARENT
// (account groups, stock groups, stock categories, godowns, cost centres) are
// created parent first, whatever the order of the file.
//
// Elements whose name the books already hold are counted as existing (by what
// was known when the step began, so two new elements of one name are both
// pending). Each pass creates, in file order, every pending element whose
// parent is absent or known; readiness is decided once at the start of a
// pass. A pass with nothing ready ends the step with the parent problem for
// every element still waiting (a missing parent or a cycle).

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/expected.hpp"
#include "core/text.hpp"
#include "interop/import.hpp"
#include "interop/known_masters.hpp"

namespace interop::import::detail {

// `known()` gives the run's names of the kind (BooksResult<Names<Id>*>);
// `create(el, name, parent)` makes the record and gives its id, or an error
// text on a refusal or when the element cannot be read.
//
// The passes are worked out without rescanning: an element waits on the key
// of its parent's name, and when a master of that name is created, its
// waiting elements join the next pass, which takes them in file order.
template <class Known, class Create>
engine::BooksResult<void> trees(Run& run, Elements els, std::string_view noun, Known known, Create create) {
  QV_TRY(names, known());
  struct Pending {
    std::size_t order;  // in the file
    const El* el;
    std::optional<std::string> parent;
  };
  std::vector<Pending> pending;
  for (const El* el : els) {
    if (names->find(el->name_of())) ++run.report.existing;
    else pending.push_back({pending.size(), el, parent_of(*el)});
  }
  auto label = [&](const El& el) { return std::string(noun) + " " + el.name_of(); };

  // The first pass: every element whose parent is absent or known.
  std::vector<std::size_t> pass;
  std::unordered_map<std::string, std::vector<std::size_t>> waiting;  // parent key -> elements, in file order
  for (const auto& p : pending) {
    if (!p.parent || names->find(*p.parent)) pass.push_back(p.order);
    else waiting[same_key(*p.parent)].push_back(p.order);
  }
  std::size_t left = pending.size();
  while (!pass.empty()) {
    std::vector<std::size_t> next;
    for (std::size_t i : pass) {
      const Pending& p = pending[i];
      --left;
      std::string name = p.el->name_of();
      std::optional<std::remove_cvref_t<decltype(*names->find(name))>> parent_id;
      if (p.parent)
        if (const auto* id = names->find(*p.parent)) parent_id = *id;
      auto made = create(*p.el, name, parent_id);
      if (!made) {
        run.fail(label(*p.el), made.error());
        continue;
      }
      run.made(noun);
      names->add(*made, name);
      if (auto w = waiting.find(same_key(name)); w != waiting.end()) {
        next.insert(next.end(), w->second.begin(), w->second.end());
        waiting.erase(w);
      }
    }
    std::sort(next.begin(), next.end());
    pass = std::move(next);
  }
  if (left > 0) {
    // A pass with nothing ready: every element still waiting, in file order.
    std::vector<std::size_t> stuck;
    for (const auto& [key, list] : waiting) stuck.insert(stuck.end(), list.begin(), list.end());
    std::sort(stuck.begin(), stuck.end());
    for (std::size_t i : stuck)
      run.fail(label(*pending[i].el),
               "parent " + core::text::quoted(pending[i].parent.value_or("")) + " is not in the file or the books");
  }
  return {};
}

}  // namespace interop::import::detail
