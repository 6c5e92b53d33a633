// The chart of accounts: account groups and ledgers, which share one name
// space. Seeded groups keep their place in the tree; a group is never placed
// under itself or one of its own sub-groups, and whenever a group is altered
// its nature and gross-profit setting are written to every group below it.

#include <algorithm>

#include "core/expected.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "storage/masters/audit_log.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/reads/kept_masters.hpp"
#include "storage/store.hpp"

namespace storage {

using core::GroupId;
using core::LedgerId;
using core::group::Group;
using core::group::GroupInput;
using core::ledger::Ledger;
using core::ledger::LedgerInput;

namespace {

// The ids of every group below `id`, at any depth, in the order the query
// gives them. In a tree there are fewer of them than groups; more means the
// file's parent links form a loop, which is reported instead of read forever.
BooksResult<std::vector<int64_t>> sub_groups(Conn& c, GroupId id) {
  // Read first because it bounds the recursive query below. UNION ALL keeps repeated rows, so on a
  // loop of parents the query would never run dry by itself.
  QV_TRY(total, query_int(c, "SELECT COUNT(*) FROM groups"));
  int64_t rows = 0;
  return query_all<int64_t>(
      c,
      "WITH RECURSIVE d(id) AS (SELECT id FROM groups WHERE parent_id = ?1\n"
      "  UNION ALL SELECT g.id FROM groups g JOIN d ON g.parent_id = d.id) SELECT id FROM d",
      [&](const sql::Stmt& s) -> BooksResult<int64_t> {
        // With 5 groups in the table the fifth row still passes and the sixth ends the read with a
        // corruption error.
        if (++rows > total)
          return std::unexpected(corrupt_in("groups", id.value(), "the parents of its sub-groups form a loop"));
        return s.int64(0);
      },
      id);
}

}  // namespace

// ---- groups ------------------------------------------------------------------------

BooksResult<std::vector<Store::Group>> Store::groups() {
  // The kept list while the file is unchanged (kept_masters.hpp).
  return transaction([&](Conn& c) -> BooksResult<std::vector<Group>> {
    QV_TRY(masters, kept_masters(c));
    QV_TRY(list, masters->groups(c));
    // The function returns the vector by value, so the caller holds a list of its own, not the
    // kept one.
    return *list;
  });
}

// Nature and gross-profit setting are resolved against the parent before the insert, so the row
// holds final values and readers need not climb the tree. The insert and its audit entry share one
// transaction.
BooksResult<GroupId> Store::create_group(const GroupInput& input, std::string_view by) {
  return transaction([&](Conn& c) -> BooksResult<GroupId> {
    std::optional<Group> parent;
    // A parent id that does not exist ends the call here, before anything is written. Without a
    // parent, resolve gets an empty optional and must settle the nature from the input alone.
    if (input.parent) {
      QV_TRY(p, get_group(c, *input.parent));
      parent = std::move(p);
    }
    auto resolved = input.resolve(parent);
    if (!resolved) return std::unexpected(BooksError(resolved.error()));
    const std::string_view name = core::text::trim(input.name);
    // The trimmed name is what is checked and what is stored, so blanks around a name cannot get a
    // second copy of it past the check.
    QV_TRY(taken, name_taken(c, name));
    if (taken) return std::unexpected(already_exists(name));
    QV_CHECK(exec(c,
                  "INSERT INTO groups (name, parent_id, nature, affects_gross_profit, subledger) "
                  "VALUES (?1, ?2, ?3, ?4, ?5)",
                  name, input.parent, tag(resolved->nature), resolved->affects_gross_profit, input.subledger));
    // Taken straight after the insert: a later insert on this connection, in the audit call for
    // one, would replace the value.
    const GroupId id{c.last_insert_rowid()};
    QV_CHECK(audit(c, by, "group", id.value(), "create", std::nullopt, json(input)));
    return id;
  });
}

// Changes the group's own row first and then the rows of its sub-groups. The seeded check, the
// loop check and the name check come before the first write.
BooksResult<void> Store::alter_group(GroupId id, const GroupInput& input, std::string_view by) {
  QV_CHECK(check_lock(Lock::Group{id}, by));
  return transaction([&](Conn& c) -> BooksResult<void> {
    QV_TRY(stored, get_group(c, id));
    // Serves twice: to refuse a parent from inside the group's own subtree, and as the list of
    // rows that take over the new nature further down.
    QV_TRY(below, sub_groups(c, id));
    std::optional<Group> parent;
    if (input.parent) {
      // With A over B over C, altering A gives below = {B, C}, so A under C is refused, while C
      // directly under A is accepted because C has nothing below it.
      if (*input.parent == id || std::ranges::find(below, input.parent->value()) != below.end())
        return std::unexpected(BooksError::conflict("a group cannot be placed under itself or its sub-groups"));
      QV_TRY(p, get_group(c, *input.parent));
      parent = std::move(p);
    }
    auto resolved = input.resolve(parent);
    if (!resolved) return std::unexpected(BooksError(resolved.error()));
    // Compares the resolved values, not the raw input, with the stored row. Name and subledger are
    // not compared, so both can change on a seeded group.
    if (stored.seeded && (input.parent != stored.parent || resolved->nature != stored.nature ||
                          resolved->affects_gross_profit != stored.affects_gross_profit))
      return std::unexpected(BooksError::conflict("standard groups can be renamed but not restructured"));
    const std::string_view name = core::text::trim(input.name);
    // The owner argument names this row, so a group that keeps its name while something else
    // changes does not collide with itself.
    QV_TRY(taken, name_taken(c, name, NameOwner{Table::Groups, id.value()}));
    if (taken) return std::unexpected(already_exists(name));
    QV_CHECK(
        exec(c,
             "UPDATE groups SET name = ?1, parent_id = ?2, nature = ?3, affects_gross_profit = ?4, subledger = ?5\n"
             "  WHERE id = ?6",
             name, input.parent, tag(resolved->nature), resolved->affects_gross_profit, input.subledger, id));
    // The list covers every depth, so one flat pass is enough. Names, parents and subledger flags
    // of the sub-groups stay as they are.
    for (int64_t sub : below)
      QV_CHECK(exec(c, "UPDATE groups SET nature = ?1, affects_gross_profit = ?2 WHERE id = ?3", tag(resolved->nature),
                    resolved->affects_gross_profit, sub));
    // Read back after the update so that the audit entry sets two stored states side by side,
    // rather than a stored state and an input.
    QV_TRY(after, get_group(c, id));
    QV_CHECK(audit(c, by, "group", id.value(), "alter", json(stored), json(after)));
    return {};
  });
}

BooksResult<void> Store::delete_group(GroupId id, std::string_view by) {
  QV_CHECK(check_lock(Lock::Group{id}, by));
  return transaction([&](Conn& c) -> BooksResult<void> {
    QV_TRY(stored, get_group(c, id));
    if (stored.seeded)
      return std::unexpected(
          BooksError::conflict(core::text::quoted(stored.name) + " is a standard group and cannot be deleted"));
    // Direct children are enough to look at, since a deeper group implies a direct one. The query
    // yields 1 if either table has a match and 0 if neither has.
    QV_TRY(used, query_int(c,
                           "SELECT EXISTS (SELECT 1 FROM groups WHERE parent_id = ?1)\n"
                           "  OR EXISTS (SELECT 1 FROM ledgers WHERE group_id = ?1)",
                           id));
    if (used)
      return std::unexpected(
          BooksError::conflict(core::text::quoted(stored.name) + " still has sub-groups or ledgers"));
    QV_CHECK(exec(c, "DELETE FROM groups WHERE id = ?1", id));
    // Uses the copy read before the delete, as the row itself is gone by now.
    QV_CHECK(audit(c, by, "group", id.value(), "delete", json(stored), std::nullopt));
    return {};
  });
}

// ---- ledgers -----------------------------------------------------------------------

BooksResult<std::vector<Store::Ledger>> Store::ledgers() {
  // The kept list while the file is unchanged (kept_masters.hpp).
  return transaction([&](Conn& c) -> BooksResult<std::vector<Ledger>> {
    QV_TRY(masters, kept_masters(c));
    QV_TRY(list, masters->ledgers(c));
    return *list;
  });
}

BooksResult<LedgerId> Store::create_ledger(const LedgerInput& input, std::string_view by) {
  if (auto v = input.validate(); !v) return std::unexpected(BooksError(v.error()));
  // A working copy with the trimmed name, so the name column, the name check and the JSON in data
  // all agree.
  LedgerInput in = input;
  in.name = std::string(core::text::trim(input.name));
  return transaction([&](Conn& c) -> BooksResult<LedgerId> {
    // Called for its error alone: a ledger must not point at a group that does not exist.
    QV_CHECK(get_group(c, in.group));
    QV_TRY(taken, name_taken(c, in.name));
    if (taken) return std::unexpected(already_exists(in.name));
    // The opening balance is stored twice, in paise in its own column and inside the JSON. An
    // amount that does not convert ends the call before the insert.
    auto paise = core::money::to_paise(in.opening);
    if (!paise) return std::unexpected(BooksError(paise.error()));
    const std::string data = json(in);
    QV_CHECK(exec(c, "INSERT INTO ledgers (name, group_id, opening, data) VALUES (?1, ?2, ?3, ?4)", in.name, in.group,
                  *paise, data));
    const LedgerId id{c.last_insert_rowid()};
    QV_CHECK(audit(c, by, "ledger", id.value(), "create", std::nullopt, data));
    return id;
  });
}

// The lock and the input are checked before the transaction begins, so a refusal there reads no
// ledger row.
BooksResult<void> Store::alter_ledger(LedgerId id, const LedgerInput& input, std::string_view by) {
  QV_CHECK(check_lock(Lock::Ledger{id}, by));
  if (auto v = input.validate(); !v) return std::unexpected(BooksError(v.error()));
  LedgerInput in = input;
  in.name = std::string(core::text::trim(input.name));
  return transaction([&](Conn& c) -> BooksResult<void> {
    // Fails for an unknown id and otherwise keeps the old state for the audit entry, which is
    // written after the row has been overwritten.
    QV_TRY(before, get_ledger(c, id));
    QV_CHECK(get_group(c, in.group));
    QV_TRY(taken, name_taken(c, in.name, NameOwner{Table::Ledgers, id.value()}));
    if (taken) return std::unexpected(already_exists(in.name));
    auto paise = core::money::to_paise(in.opening);
    if (!paise) return std::unexpected(BooksError(paise.error()));
    const std::string data = json(in);
    // The columns repeat fields of the JSON, so they must be written together with data or the two
    // would disagree.
    QV_CHECK(exec(c, "UPDATE ledgers SET name = ?1, group_id = ?2, opening = ?3, data = ?4 WHERE id = ?5", in.name,
                  in.group, *paise, data, id));
    QV_CHECK(audit(c, by, "ledger", id.value(), "alter", json(before), data));
    return {};
  });
}

BooksResult<void> Store::delete_ledger(LedgerId id, std::string_view by) {
  QV_CHECK(check_lock(Lock::Ledger{id}, by));
  return transaction([&](Conn& c) -> BooksResult<void> {
    QV_TRY(before, get_ledger(c, id));
    // Entries of past revisions count too, so a ledger that was amended out of a voucher still
    // cannot be deleted.
    QV_TRY(used, query_int(c, "SELECT EXISTS (SELECT 1 FROM voucher_entries WHERE ledger_id = ?1)", id));
    if (used)
      return std::unexpected(
          BooksError::conflict(core::text::quoted(before.name) + " has vouchers (including past revisions)"));
    QV_CHECK(exec(c, "DELETE FROM ledgers WHERE id = ?1", id));
    QV_CHECK(audit(c, by, "ledger", id.value(), "delete", json(before), std::nullopt));
    return {};
  });
}

}  // namespace storage
