// The books store's reports and stock quantities: every report reads what its
// request needs inside one transaction, fills the builder's input and returns
// the builder's model unchanged. Between calls only the store's kept master
// lists (kept_masters.hpp) and stock valuation (stock_values.hpp) are kept,
// both checked against the file at every use.

#include <sqlite3.h>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/expected.hpp"
#include "engine/report_accounts.hpp"
#include "engine/report_final.hpp"
#include "engine/report_flows.hpp"
#include "engine/report_input.hpp"
#include "engine/report_outstanding.hpp"
#include "engine/report_ratios.hpp"
#include "engine/report_stock.hpp"
#include "engine/stock.hpp"
#include "gst/gstr1.hpp"
#include "storage/derived/gstr1_parts.hpp"
#include "storage/journal/current_runs.hpp"
#include "storage/journal/day_book_sql.hpp"
#include "storage/journal/ledger_sql.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/reads/gst_load.hpp"
#include "storage/reads/kept_masters.hpp"
#include "storage/reads/report_load.hpp"
#include "storage/reads/stock_moves.hpp"
#include "storage/reads/trail_load.hpp"
#include "storage/reads/transfer_costs.hpp"
#include "storage/store.hpp"

namespace storage {

namespace {

using engine::reports::Period;
using engine::reports::ReportModel;
using engine::reports::ReportRequest;
using Req = ReportRequest;

template <class K, class... Ks>
constexpr bool is_one_of = (std::is_same_v<K, Ks> || ...);

// The kinds whose statements need the stock values of the period.
template <class K>
constexpr bool needs_stock_values =
    is_one_of<K, Req::TrialBalance, Req::ProfitLoss, Req::BalanceSheet, Req::FundsFlow, Req::Ratios>;

// The kinds laid out from the stock moves alone.
template <class K>
constexpr bool is_stock_kind = is_one_of<K, Req::StockSummary, Req::StockItem, Req::Godowns>;

// The period a request works on: its own, or for the kinds that take only an
// as-at date the books-from date as both ends.
template <class K>
Period working_period(const K& kind, const core::company::Company& company) {
  if constexpr (requires { kind.period; }) {
    return kind.period;
  } else {
    return Period{company.books_from, company.books_from};
  }
}

// The stock statements' input: items, units, the stock group and godown
// trees and the moves (of one item only when `item` is given; those of every
// item lent by the valuation, see GiveBackMoves), those of every item read
// beside `readers` when they are read.
BooksResult<engine::reports::StockInput> load_stock(Conn& c, const core::company::Company& company, Period period,
                                                    std::optional<core::StockItemId> item, StockValues& stock,
                                                    KeptMasters& masters, const MoveReaders& readers) {
  engine::reports::StockInput in{company, {}, {}, {}, {}, {}, period.from, period.to};
  QV_TRY(items, masters.items(c));
  QV_TRY(units, masters.units(c));
  QV_TRY(groups, load_tree<core::StockGroupId>(c, Table::StockGroups));
  QV_TRY(godowns, load_tree<core::GodownId>(c, Table::Godowns));
  QV_TRY(moves, item ? stock.moves(c, *items, company.books_from, item, readers)
                     : stock.lend_moves(c, *items, company.books_from, readers));
  in.items = *items;
  in.units = *units;
  in.stock_groups = std::move(groups);
  in.godowns = std::move(godowns);
  in.moves = std::move(moves);
  return in;
}

// The details of each distinct voucher among the item's moves, each voucher
// read once.
BooksResult<engine::reports::VoucherInfos> voucher_infos(Conn& c, const engine::stock::MovesByItem& moves,
                                                         core::StockItemId item,
                                                         const engine::reports::NameLists& lists) {
  const engine::reports::NameIndex names(lists);
  engine::reports::VoucherInfos infos;
  auto it = moves.find(item);
  if (it == moves.end()) return infos;
  for (const engine::stock::Move& m : it->second) {
    if (!m.voucher || infos.contains(*m.voucher)) continue;
    QV_TRY(stored, current(c, *m.voucher));
    infos.emplace(*m.voucher, voucher_info(stored.first, stored.second, names));
  }
  return infos;
}

// StockSummary, StockItem and Godowns: no builder of these reads the
// accounts, so neither groups nor ledgers nor movements are read for them.
template <class K>
BooksResult<ReportModel> stock_report(Conn& c, const core::company::Company& company, const K& kind, StockValues& stock,
                                      KeptMasters& masters, const MoveReaders& readers) {
  const Period period = working_period(kind, company);
  if (period.from > period.to) return std::unexpected(conflict());
  // The moves of every item, lent by the valuation, go back to it once the
  // statement is built.
  struct GiveBackMoves {
    StockValues& stock;
    engine::reports::StockInput& in;
    ~GiveBackMoves() { stock.give_back(std::move(in.moves)); }
  };
  if constexpr (std::is_same_v<K, Req::StockSummary>) {
    QV_TRY(in, load_stock(c, company, period, std::nullopt, stock, masters, readers));
    const GiveBackMoves give_back{stock, in};
    return engine::reports::stock_summary(in);
  } else if constexpr (std::is_same_v<K, Req::Godowns>) {
    QV_TRY(in, load_stock(c, company, Period{kind.as_of, kind.as_of}, std::nullopt, stock, masters, readers));
    const GiveBackMoves give_back{stock, in};
    return engine::reports::godown_summary(in);
  } else {
    static_assert(std::is_same_v<K, Req::StockItem>);
    QV_TRY(in, load_stock(c, company, period, kind.item, stock, masters, readers));
    QV_CHECK(get_item(c, kind.item));
    engine::reports::NameLists names;
    QV_TRY(types, masters.voucher_types(c));
    QV_TRY(ledgers, masters.ledgers(c));  // the particulars name ledgers
    names.voucher_types = *types;
    names.ledgers = *ledgers;
    QV_TRY(infos, voucher_infos(c, in.moves, kind.item, names));
    return engine::reports::stock_item(in, kind.item, infos);
  }
}

// Every ledger's movements for the period, as `movements` reads them: kept
// beside the masters while the books are unchanged, so that the statements of
// one period read them once.
BooksResult<const Movements*> period_sums(Conn& c, KeptMasters& masters, core::Date fy_start, core::Date from,
                                          core::Date to) {
  if (const Movements* kept = masters.sums(fy_start, from, to)) return kept;
  QV_TRY(sums, movements(c, fy_start, from, to));
  return &masters.keep_sums(fy_start, from, to, std::move(sums));
}

// The kept ledgers lent to a statement's input are given back when the
// statement is built (also when it fails).
struct GiveBack {
  KeptMasters& masters;
  std::vector<core::ledger::Ledger>& ledgers;
  ~GiveBack() { masters.give_back(std::move(ledgers)); }
};

// The open bills of every party, with what ties them to the ledgers: the
// groups, the ledgers and their movements up to the as-at date (a bill-wise
// party's rows add up to its balance, the total is set against the closing
// balance of Sundry Debtors or Creditors).
BooksResult<ReportModel> outstanding_report(Conn& c, const core::company::Company& company,
                                            const Req::Outstanding& kind, KeptMasters& masters) {
  engine::reports::Input in{company};
  QV_TRY(groups, masters.groups(c));
  QV_TRY(ledgers, masters.lend_ledgers(c));
  in.ledgers = std::move(ledgers);
  const GiveBack give_back{masters, in.ledgers};
  QV_TRY(sums, period_sums(c, masters, company.fy_containing(kind.as_of), kind.as_of, kind.as_of));
  in.groups = *groups;
  in.movements = *sums;
  in.from = kind.as_of;
  in.to = kind.as_of;
  if (auto overflow = engine::reports::out_of_range(in)) return std::unexpected(BooksError(*overflow));
  QV_TRY(bills, bills_as_of(c, kind.as_of));
  return engine::reports::outstanding(in, kind.receivable, bills);
}

// The Day Book lists vouchers with their first line's ledger and type: it
// needs their names, not the ledgers' balances. A voucher without entry
// lines shows its item lines as the store gives them out (transfer_costs.hpp).
BooksResult<ReportModel> day_book_report(Conn& c, const core::company::Company& company, const Req::DayBook& kind,
                                         StockValues& stock, KeptMasters& masters) {
  const Period period = kind.period;
  if (period.from > period.to) return std::unexpected(conflict());
  QV_TRY(ledgers, masters.ledgers(c));
  QV_TRY(types, masters.voucher_types(c));
  // Each row is made as its voucher is read.
  const engine::reports::NameIndex names(engine::reports::NameLists{*ledgers, *types});
  ReportModel m = engine::reports::day_book_frame(company, period.from, period.to);
  TransferCosts costs(stock);
  QV_TRY(rows, day_book_rows_in(c, period.from, period.to, names, costs.give_out(c)));
  m.rows = std::move(rows);
  return m;
}

// The masters the returns' invoices are built from, as the store keeps them
// (the spans point into the kept lists).
BooksResult<KnownMasters> known_masters(Conn& c, KeptMasters& masters) {
  QV_TRY(groups, masters.groups(c));
  QV_TRY(ledgers, masters.ledgers(c));
  QV_TRY(items, masters.items(c));
  QV_TRY(units, masters.units(c));
  return KnownMasters{*groups, *ledgers, *items, std::span<const core::inventory::Unit>(*units)};
}

// The same for the months of GSTR-1 built afresh, but the ledgers only when
// kept already: else a month reads those its invoices name.
BooksResult<KnownMasters> masters_of_months(Conn& c, KeptMasters& masters) {
  QV_TRY(groups, masters.groups(c));
  QV_TRY(items, masters.items(c));
  QV_TRY(units, masters.units(c));
  std::span<const core::ledger::Ledger> ledgers;
  if (const auto* kept = masters.kept_ledgers()) ledgers = *kept;
  return KnownMasters{*groups, ledgers, *items, std::span<const core::inventory::Unit>(*units)};
}

// The GSTR-1 rows of a period, joined from those of the calendar months it
// spans (the first and last possibly in part), each kept in memory while the
// books are unchanged and in the file (gstr1_parts.hpp) until a voucher dated
// in it or a master changes: the year so far and its months, asked for one
// after the other or after the company is opened, build each month's invoices
// once. The masters are read only when a month is built, and the months to
// build that follow one another are built in one pass over their vouchers
// (gstr1_rows_of_parts). The invoices of a month all come before those of
// the next, and the months' documents issued join into the period's, so
// the joined rows are the period's own.
BooksResult<gst::returns::Gstr1Rows> gstr1_by_months(Conn& c, const core::company::Company& company,
                                                     KeptMasters& masters, Period period,
                                                     const OpenReader& open_reader) {
  // The months, the rows of those kept in memory (copied: keeping another
  // month may forget them), and of the others, read from the file or built;
  // a month with neither is to be built.
  std::vector<Period> months;
  std::vector<std::optional<gst::returns::Gstr1Rows>> in_memory, fresh;
  // The stamp of the masters now, read at the first month not kept in memory.
  std::optional<std::optional<std::string>> stamp;
  for (core::Date from = period.from; from <= period.to;) {
    const unsigned month = from.month();
    const int year = from.year();
    const auto next = month == 12 ? core::Date::from_ymd(year + 1, 1, 1) : core::Date::from_ymd(year, month + 1, 1);
    const core::Date to = next && next->add_days(-1) < period.to ? next->add_days(-1) : period.to;
    months.push_back(Period{from, to});
    in_memory.emplace_back();
    fresh.emplace_back();
    if (const gst::returns::Gstr1Rows* kept = masters.gstr1(from, to)) {
      in_memory.back() = *kept;
    } else {
      if (!stamp) {
        QV_TRY(now, gstr1_masters_stamp(c));
        stamp = std::move(now);
      }
      if (*stamp) {
        QV_TRY(rows, kept_gstr1_part(c, from, to, **stamp));
        fresh.back() = std::move(rows);
      }
    }
    if (!next || to == period.to) break;
    from = *next;
  }
  auto to_build = [&](std::size_t k) { return !in_memory[k] && !fresh[k]; };
  std::vector<bool> built(months.size(), false);
  // Each stretch of months to build that follow one another, in one pass.
  std::optional<KnownMasters> known;
  for (std::size_t k = 0; k < months.size();) {
    if (!to_build(k)) {
      ++k;
      continue;
    }
    std::size_t end = k + 1;
    while (end < months.size() && to_build(end)) ++end;
    if (!known) {
      QV_TRY(read, masters_of_months(c, masters));
      known = read;
    }
    QV_TRY(rows, gstr1_rows_of_parts(c, company, *known, std::span(months).subspan(k, end - k), open_reader));
    for (std::size_t i = k; i < end; ++i) {
      fresh[i] = std::move(rows[i - k]);
      built[i] = true;
    }
    k = end;
  }
  // Kept in the file once every month is built: a transaction that has
  // written opens no readers. A month whose unregistered credit notes name
  // the bills they go against is not: the invoice of such a bill may lie in
  // another month, whose change would not take this one away.
  for (std::size_t k = 0; k < months.size(); ++k)
    if (built[k] && *stamp && !fresh[k]->notes_against_bills)
      QV_CHECK(keep_gstr1_part(c, months[k].from, months[k].to, **stamp, *fresh[k]));
  gst::returns::Gstr1Rows out;
  for (std::size_t k = 0; k < months.size(); ++k) {
    if (in_memory[k]) {
      gst::returns::append(out, std::move(*in_memory[k]));
      continue;
    }
    gst::returns::append(out, masters.keep_gstr1(months[k].from, months[k].to, std::move(*fresh[k])));
  }
  return out;
}

// The two GST returns: the groups, ledgers, stock items and units they name,
// all kept, and the period's invoices; no ledger's balance.
template <class K>
BooksResult<ReportModel> returns_report(Conn& c, const core::company::Company& company, const K& kind,
                                        KeptMasters& masters, const OpenReader& open_reader) {
  const Period period = kind.period;
  if (period.from > period.to) return std::unexpected(conflict());
  if constexpr (std::is_same_v<K, Req::Gstr1>) {
    QV_TRY(rows, gstr1_by_months(c, company, masters, period, open_reader));
    // The numbers the portal refuses, from the numbers of the period's
    // years, kept while the books are unchanged.
    const core::Date fy_from = company.fy_containing(period.from);
    const core::Date fy_to = company.fy_start_of_next(company.fy_containing(period.to)).add_days(-1);
    const KeptMasters::Numbers* numbers = masters.numbers(fy_from, fy_to);
    if (!numbers) {
      QV_TRY(groups, masters.groups(c));
      QV_TRY(read, year_numbers(c, company, *groups, period.from, period.to));
      numbers = &masters.keep_numbers(fy_from, fy_to, std::move(read));
    }
    const auto refused = gst::returns::refused_numbers(company, period.from, period.to, *numbers);
    return gst::returns::gstr1_report(company, period.from, period.to, rows, refused);
  } else {
    static_assert(std::is_same_v<K, Req::Gstr3b>);
    QV_TRY(known, known_masters(c, masters));
    return gstr3b_report(c, company, known, period.from, period.to);
  }
}

// The statements over the ledgers' balances (the stock values' moves, when
// they are read, read beside `readers`).
template <class K>
BooksResult<ReportModel> accounts_report(Conn& c, const core::company::Company& company, const K& kind,
                                         StockValues& stock, KeptMasters& masters, const MoveReaders& readers) {
  engine::reports::Input in{company};
  QV_TRY(groups, masters.groups(c));
  QV_TRY(ledgers, masters.lend_ledgers(c));
  in.ledgers = std::move(ledgers);
  const GiveBack give_back{masters, in.ledgers};
  const Period period = kind.period;
  if (period.from > period.to) return std::unexpected(conflict());
  const core::Date fy_start = company.fy_containing(period.from);
  if constexpr (std::is_same_v<K, Req::LedgerAccount>) {
    // A ledger account shows one ledger's figures: its movement alone, unless
    // the period's are kept.
    if (const Movements* kept = masters.sums(fy_start, period.from, period.to)) {
      if (auto it = kept->find(kind.ledger); it != kept->end()) in.movements.emplace(it->first, it->second);
    } else {
      QV_TRY(one, ledger_movement(c, kind.ledger, fy_start, period.from, period.to));
      in.movements = std::move(one);
    }
  } else {
    QV_TRY(sums, period_sums(c, masters, fy_start, period.from, period.to));
    in.movements = *sums;
  }

  if constexpr (needs_stock_values<K>) {
    QV_TRY(items, masters.items(c));
    QV_TRY(values, stock.statement_values(c, *items, company.books_from, period.from, period.to, readers));
    in.stock = values;
  }
  in.groups = *groups;
  in.from = period.from;
  in.to = period.to;
  // A statement whose sums would leave the range of the books answers the
  // money error Overflow, never a wrong figure.
  if (auto overflow = engine::reports::out_of_range(in)) return std::unexpected(BooksError(*overflow));

  if constexpr (std::is_same_v<K, Req::TrialBalance>) {
    return engine::reports::trial_balance(in, kind.detailed);
  } else if constexpr (std::is_same_v<K, Req::ProfitLoss>) {
    return engine::reports::profit_loss(in, kind.detailed);
  } else if constexpr (std::is_same_v<K, Req::BalanceSheet>) {
    return engine::reports::balance_sheet(in, kind.detailed);
  } else if constexpr (std::is_same_v<K, Req::FundsFlow>) {
    return engine::reports::funds_flow(in);
  } else if constexpr (std::is_same_v<K, Req::Ratios>) {
    return engine::reports::ratios(in);
  } else if constexpr (std::is_same_v<K, Req::GroupSummary>) {
    QV_CHECK(get_group(c, kind.group));
    return engine::reports::group_summary(in, kind.group);
  } else {
    // The statements that list vouchers also name ledgers and voucher types.
    engine::reports::NameLists names;
    QV_TRY(types, masters.voucher_types(c));
    names.voucher_types = *types;
    names.ledgers = in.ledgers;
    if constexpr (std::is_same_v<K, Req::LedgerAccount>) {
      QV_CHECK(get_ledger(c, kind.ledger));
      // Each row is made as its voucher is read.
      std::optional<engine::reports::LedgerAccountRows> rows;
      QV_CHECK(each_ledger_voucher_in(
          c, kind.ledger, period.from, period.to, [&] { rows.emplace(in, kind.ledger, names); },
          [&](const LedgerVoucher& v) { rows->add(v); }));
      return std::move(*rows).finish();
    } else {
      static_assert(std::is_same_v<K, Req::CashFlow>, "every report kind is dispatched");
      QV_TRY(vouchers, vouchers_in(c, period.from, period.to));
      return engine::reports::cash_flow(in, vouchers, names.voucher_types);
    }
  }
}

template <class K>
BooksResult<ReportModel> build(Conn& c, const core::company::Company& company, const K& kind, StockValues& stock,
                               KeptMasters& masters, const OpenReader& open_reader) {
  // The reports of the file's own history and health have loaders of their own.
  if constexpr (std::is_same_v<K, Req::AuditTrail>) {
    return trail_report(c, company.name, kind.period.from, kind.period.to);
  } else if constexpr (std::is_same_v<K, Req::VoucherHistory>) {
    return history_report(c, kind.voucher);
  } else if constexpr (std::is_same_v<K, Req::DataCheck>) {
    return data_checks(c, company);
  } else if constexpr (is_stock_kind<K>) {
    return stock_report(c, company, kind, stock, masters, MoveReaders{open_reader});
  } else if constexpr (std::is_same_v<K, Req::Outstanding>) {
    return outstanding_report(c, company, kind, masters);
  } else if constexpr (std::is_same_v<K, Req::DayBook>) {
    return day_book_report(c, company, kind, stock, masters);
  } else if constexpr (is_one_of<K, Req::Gstr1, Req::Gstr3b>) {
    return returns_report(c, company, kind, masters, open_reader);
  } else {
    return accounts_report(c, company, kind, stock, masters, MoveReaders{open_reader});
  }
}

}  // namespace

BooksResult<std::optional<Conn>> Store::open_reader(Conn& c) {
  // Another connection sees what this transaction sees while the transaction
  // holds the file's write lock (no other connection can commit) and has
  // written nothing yet, and while the path still names the file this store
  // reads. A file in memory has no other connection, and a file under a
  // Vault password is read on this one alone.
  if (keyed_ || !stamped_ || identity_ == 0 || !path_names_the_file() || replaced() ||
      sqlite3_txn_state(c.raw(), "main") != SQLITE_TXN_WRITE || c.total_changes() != changes_at_begin_)
    return std::optional<Conn>{};
  auto reader = Conn::open(path_, sql::OpenMode::ReadOnlyCompanyFile);
  if (!reader) return std::optional<Conn>{};
  // It reads each page once: a small cache of its own.
  if (!reader->exec("PRAGMA cache_size = -2048") || !reader->exec("BEGIN")) return std::optional<Conn>{};
  // The same file (its identity) in the same state (its write stamp, which
  // every commit that changes the books raises): a file put in this one's
  // place since it was opened is not read.
  const std::string_view stamp_sql = "SELECT n FROM write_stamp WHERE id = 1";
  QV_TRY(stamp, query_int(c, stamp_sql));
  auto their_identity = query_int(*reader, "PRAGMA application_id");
  auto their_stamp = query_int(*reader, stamp_sql);
  if (!their_identity || !their_stamp || static_cast<uint32_t>(*their_identity) != identity_ || *their_stamp != stamp)
    return std::optional<Conn>{};
  return std::optional<Conn>(std::move(*reader));
}

BooksResult<ReportModel> Store::report(const ReportRequest& request) {
  return transaction([&](Conn& c) -> BooksResult<ReportModel> {
    QV_TRY(company, storage::company(c));
    QV_TRY(masters, kept_masters(c));
    const FileStamp at_start = masters_stamp_;
    const OpenReader readers = [&]() { return open_reader(c); };
    auto model = std::visit([&](const auto& kind) { return build(c, company, kind, stock_values_, *masters, readers); },
                            request.v);
    // A statement writes only the kept stock values: what is kept in memory,
    // the movements it summed included, stays current past them.
    keep_past_stock_values(c, at_start);
    return model;
  });
}

namespace {

// Every ledger with its id and name alone: from the kept ledgers, or else
// read without decoding every ledger's definition (the name column is the
// one the definition holds).
BooksResult<std::vector<core::ledger::Ledger>> ledger_names_in(Conn& c, const KeptMasters& masters) {
  std::vector<core::ledger::Ledger> names;
  auto add = [&names](core::LedgerId id, std::string_view name) {
    core::ledger::Ledger& named = names.emplace_back();
    named.id = id;
    named.input.name.assign(name);
  };
  if (const auto* ledgers = masters.kept_ledgers()) {
    names.reserve(ledgers->size());
    for (const auto& l : *ledgers) add(l.id, l.input.name);
    return names;
  }
  QV_TRY(count, query_int(c, "SELECT count(*) FROM ledgers"));
  names.reserve(static_cast<std::size_t>(std::max<int64_t>(count, 0)));
  QV_CHECK(
      query_all<bool>(c, "SELECT id, name FROM ledgers ORDER BY name", [&](const sql::Stmt& s) -> BooksResult<bool> {
        add(core::LedgerId{s.int64(0)}, s.text_view(1));
        return true;
      }));
  return names;
}

}  // namespace

BooksResult<std::vector<core::ledger::Ledger>> Store::ledger_names() {
  return transaction([&](Conn& c) -> BooksResult<std::vector<core::ledger::Ledger>> {
    QV_TRY(masters, kept_masters(c));
    const FileStamp at_start = masters_stamp_;
    QV_TRY(names, ledger_names_in(c, *masters));
    if (masters_ && masters_stamp_ == at_start) masters_stamp_.own = c.total_changes();
    return names;
  });
}

BooksResult<int64_t> Store::stock_on_hand(core::StockItemId item, core::GodownId godown, core::Date as_of) {
  return transaction([&](Conn& c) -> BooksResult<int64_t> {
    QV_CHECK(get_item(c, item));
    QV_TRY(company, storage::company(c));
    QV_TRY(moves, stock_moves(c, company.books_from, item));
    auto it = moves.find(item);
    if (it == moves.end()) return int64_t{0};
    return engine::stock::godown_qty(it->second, godown, as_of);
  });
}

}  // namespace storage
