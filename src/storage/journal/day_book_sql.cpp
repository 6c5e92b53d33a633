#include "storage/journal/day_book_sql.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/money.hpp"
#include "core/on_threads.hpp"
#include "storage/derived/voucher_rows.hpp"
#include "storage/journal/current_runs.hpp"
#include "storage/journal/register_sql.hpp"
#include "storage/journal/revisions.hpp"

namespace storage {

namespace {

using core::voucher::Status;

// The text of the first entry line's amount found in a stored body's text,
// without parsing it: the body is the compact JSON the store writes, whose
// keys come in a fixed order, so `"entries":[{"ledger":{id},"amount":"{text}"`
// can only be found where it stands. A body of another form (none is found)
// is decoded whole instead.
std::optional<std::string_view> first_amount_text(std::string_view body) {
  constexpr std::string_view kEntries = "\"entries\":[{\"ledger\":";
  constexpr std::string_view kAmount = ",\"amount\":\"";
  const void* found = ::memmem(body.data(), body.size(), kEntries.data(), kEntries.size());
  if (!found) return std::nullopt;
  std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - body.data()) + kEntries.size();
  while (at < body.size() && body[at] >= '0' && body[at] <= '9') ++at;
  if (body.substr(at, kAmount.size()) != kAmount) return std::nullopt;
  at += kAmount.size();
  const std::size_t end = body.find('"', at);
  if (end == std::string_view::npos) return std::nullopt;
  return body.substr(at, end - at);
}

// The day book's columns of the current revisions of a period, with the body
// for the first line's amount as stored (its places are the body's alone),
// in the vouchers' key order (read_current_runs).
constexpr std::string_view kDayBookRunSql = QV_LISTED_HEAD
    "  e.ledger_id, e.amount, r.body\n"
    "FROM voucher_revisions r NOT INDEXED\n"
    "CROSS JOIN vouchers v ON v.id = r.voucher_id AND v.current_rev = r.rev\n"
    "LEFT JOIN voucher_entries e ON e.voucher_id = r.voucher_id AND e.rev = r.rev AND e.line = 1\n"
    "WHERE r.voucher_id BETWEEN ?1 AND ?2 AND r.date BETWEEN ?3 AND ?4";

// The date and status of the rows read last: the rows come by date, and a
// day's date and a status are read once.
struct DayBookRead {
  std::string date_text, status_text;
  core::Date date;
  Status status = Status::Posted;
  bool any = false;
};

// Takes the date and status of a row of either reading (the journal's columns
// or the kept voucher rows, both in columns 2 and 3) into `last`; false when
// either does not read.
bool read_date_status(const sql::Stmt& s, DayBookRead& last) {
  const std::string_view date_text = s.text_view(2), status_text = s.text_view(3);
  if (last.any && date_text == last.date_text && status_text == last.status_text) return true;
  auto date = core::Date::parse_iso(date_text);
  auto status = core::json::enum_from_name<Status>(status_text);
  if (!date || !status) return false;
  last.date = *date;
  last.status = *status;
  last.date_text.assign(date_text);
  last.status_text.assign(status_text);
  last.any = true;
  return true;
}

// The first line's amount as stored, when it reads and is the line's paise.
std::optional<core::Decimal> first_amount(std::string_view text, int64_t paise_of_line) {
  auto amount = core::Decimal::parse(text);
  if (!amount) return std::nullopt;
  auto paise = core::money::to_paise(*amount);
  if (!paise || *paise != paise_of_line) return std::nullopt;
  return *amount;
}

// A day book's part from a row of the journal's columns (id, date, status,
// type and number in columns 0, 2, 3, 4 and 5); the first line's ledger, its
// paise and its amount as stored are the caller's. False when a fact does not
// read or the amount disagrees with the paise.
bool fill_day_book_part(const sql::Stmt& s, int64_t ledger, int64_t paise_of_line, std::string_view amount_text,
                        DayBookVoucher& row, DayBookRead& last) {
  if (!read_date_status(s, last) || s.is_null(5)) return false;
  auto amount = first_amount(amount_text, paise_of_line);
  if (!amount) return false;
  row.id = core::VoucherId{s.int64(0)};
  row.number.assign(s.text_view(5));
  row.voucher_type = core::VoucherTypeId{s.int64(4)};
  row.date = last.date;
  row.status = last.status;
  row.first = DayBookVoucher::Line{core::LedgerId{ledger}, *amount};
  return true;
}

// The day book's row of a voucher from its columns and its first line's
// amount; none when they do not read or disagree with the body, or when the
// voucher has no entry lines (its party and item lines come from the body
// decoded whole).
bool day_book_row(const sql::Stmt& s, DayBookVoucher& row, DayBookRead& last) {
  auto ledger = s.int64_or_null(6);
  if (!ledger) return false;
  auto text = first_amount_text(s.text_view(8));
  if (!text) return false;
  return fill_day_book_part(s, *ledger, s.int64(7), *text, row, last);
}

// The rows made of the day book's parts by `row_of`, each part read from its
// columns or, when they do not read, from its body decoded whole (whose
// error a damaged body gives).
template <class T, class RowOf>
BooksResult<std::vector<T>> day_book_from_columns(Conn& c, core::Date from, core::Date to, RowOf&& row_of,
                                                  const GiveOut& give_out) {
  std::vector<T> out;
  auto start = [&](std::size_t n) { out.resize(n); };
  DayBookVoucher part;
  DayBookRead last;
  auto each = [&](const sql::Stmt& s, uint32_t place) -> BooksResult<void> {
    if (day_book_row(s, part, last)) {
      out[place] = row_of(part);
      return {};
    }
    QV_TRY(v, read_body(s.text_view(8), s.int64(0), s.int64(1)));
    if (give_out) QV_CHECK(give_out(v));
    out[place] = row_of(engine::reports::day_book_voucher(v));
    return {};
  };
  QV_TRY(filled, detail::read_current_runs(c, from, to, kDayBookRunSql, start, each));
  detail::close_up(out, filled);
  return out;
}

// The facts of the current revisions of a period as `voucher_rows`
// (voucher_rows.hpp) keeps them, as far as the day book reads them (neither
// the debit nor the narration), by date and then voucher id.
constexpr std::string_view kDayBookRowsOfPeriodSql =
    "SELECT voucher_id, rev, date, status, type_id, number, first_ledger, first_paise, first_amount\n"
    "  FROM voucher_rows WHERE date BETWEEN ?1 AND ?2 ORDER BY date, voucher_id";

// A kept row as the reading thread takes it: the part's facts but its first
// line, whose amount as stored is still text (turned into the part's by the
// thread that makes the row), with what is needed to decode its body whole
// when a fact is missing or does not read.
struct KeptPart {
  DayBookVoucher part;  // id, number, type, date and status
  int64_t rev = 0, ledger = 0, paise = 0;
  std::string amount;
  bool facts = false;
};

// The rows of a period are read in runs of this many, and a run is made
// into rows while the next is read: on threads beside the reading one when
// the period holds more than one run and the process may run on more than
// one processor.
constexpr std::size_t kDayBookRun = 1024;

// A run of kept rows and the rows made of them, at the same places; `whole`
// holds the places whose part is made from the body decoded whole (after
// every run was read, on the reading connection). Once its rows are made, a
// run's parts serve the next run read: the parts in hand stay few.
template <class T>
struct DayBookRun {
  struct Whole {
    uint32_t place;
    int64_t voucher_id, rev;
  };
  std::vector<KeptPart> parts;
  std::vector<T> rows;
  std::vector<Whole> whole;
};

// Takes the next rows of `st` (kDayBookRowsOfPeriodSql) into `run`, up to
// kDayBookRun of them; false when the statement has no more rows. A step
// that fails is the statement's error.
template <class T>
BooksResult<bool> take_kept_rows(sql::Stmt& st, DayBookRun<T>& run, DayBookRead& last) {
  run.parts.reserve(kDayBookRun);
  while (run.parts.size() < kDayBookRun) {
    auto row = st.step();
    if (!row) return std::unexpected(db_error(row.error()));
    if (!*row) return false;
    KeptPart& kept = run.parts.emplace_back();
    kept.part.id = core::VoucherId{st.int64(0)};
    kept.rev = st.int64(1);
    if (!read_date_status(st, last)) continue;
    if (st.is_null(5) || st.is_null(6) || st.is_null(7) || st.is_null(8)) continue;
    kept.part.number.assign(st.text_view(5));
    kept.part.voucher_type = core::VoucherTypeId{st.int64(4)};
    kept.part.date = last.date;
    kept.part.status = last.status;
    kept.ledger = st.int64(6);
    kept.paise = st.int64(7);
    kept.amount.assign(st.text_view(8));
    kept.facts = true;
  }
  return true;
}

// Makes the rows of `run` by `row_of(part)`, a part whose first line's
// amount does not read or disagrees with its paise left for its body.
template <class T, class RowOf>
void make_kept_rows(DayBookRun<T>& run, RowOf& row_of) {
  run.rows.resize(run.parts.size());
  for (std::size_t k = 0; k < run.parts.size(); ++k) {
    KeptPart& kept = run.parts[k];
    if (kept.facts) {
      if (auto amount = first_amount(kept.amount, kept.paise)) {
        kept.part.first = DayBookVoucher::Line{core::LedgerId{kept.ledger}, *amount};
        run.rows[k] = row_of(kept.part);
        continue;
      }
    }
    run.whole.push_back({static_cast<uint32_t>(k), kept.part.id.value(), kept.rev});
  }
  run.parts.clear();
}

// The rows made of the day book's parts from the kept rows, a part whose row
// does not serve read from its body decoded whole. `make_row_of()` gives a
// maker of rows, `row_of(part)`, for each thread that makes them. The runs
// are read on the caller's thread and connection; with more than one run and
// more than one usable processor they are made into rows on threads beside
// it as they come (one fewer than the usable processors, three at most; the
// caller's joining in once all are read). What the
// rows are does not depend on the threads: the result is that of reading
// the rows one after the other, a row that fails to step ending the read
// with its error once the bodies of the rows before it were read.
template <class T, class MakeRowOf>
BooksResult<std::vector<T>> day_book_from_kept(Conn& c, core::Date from, core::Date to, MakeRowOf&& make_row_of,
                                               const GiveOut& give_out) {
  const std::string first = from.iso(), last_day = to.iso();
  std::vector<std::unique_ptr<DayBookRun<T>>> runs;
  BooksResult<void> stepped;
  {
    QV_TRY(st, detail::prepare_bound(c, kDayBookRowsOfPeriodSql, first, last_day));
    DayBookRead last;
    runs.push_back(std::make_unique<DayBookRun<T>>());
    auto more = take_kept_rows(*st, *runs.back(), last);
    const std::size_t threads = std::min<std::size_t>(core::usable_processors(), 4);
    if (more && *more && threads > 1) {
      // The runs read so far, how many were taken to be made into rows, and
      // the parts of the runs made, for the next runs to read into.
      std::mutex m;
      std::condition_variable read_one;
      std::size_t taken = 0;
      bool all_read = false;
      std::vector<std::vector<KeptPart>> spare;
      auto next_run = [&](bool wait) -> DayBookRun<T>* {
        std::unique_lock lock(m);
        if (wait) read_one.wait(lock, [&] { return taken < runs.size() || all_read; });
        return taken < runs.size() ? runs[taken++].get() : nullptr;
      };
      core::on_threads(threads, [&](std::size_t thread) {
        auto row_of = make_row_of();
        if (thread == 0) {
          // Told the reading is over however it ends, so that no thread waits on.
          struct Over {
            std::mutex& m;
            std::condition_variable& read_one;
            bool& all_read;
            ~Over() {
              {
                std::lock_guard lock(m);
                all_read = true;
              }
              read_one.notify_all();
            }
          } over{m, read_one, all_read};
          auto run = std::make_unique<DayBookRun<T>>();
          while (more && *more) {
            more = take_kept_rows(*st, *run, last);
            {
              std::lock_guard lock(m);
              runs.push_back(std::move(run));
              run = std::make_unique<DayBookRun<T>>();
              if (!spare.empty()) {
                run->parts = std::move(spare.back());
                spare.pop_back();
              }
            }
            read_one.notify_one();
          }
        }
        // The caller's thread makes rows only once every run is read.
        while (DayBookRun<T>* run = next_run(thread != 0)) {
          make_kept_rows(*run, row_of);
          std::lock_guard lock(m);
          spare.push_back(std::move(run->parts));
        }
      });
    } else {
      auto row_of = make_row_of();
      make_kept_rows(*runs.back(), row_of);
      while (more && *more) {
        auto run = std::make_unique<DayBookRun<T>>();
        run->parts = std::move(runs.back()->parts);
        more = take_kept_rows(*st, *run, last);
        make_kept_rows(*run, row_of);
        runs.push_back(std::move(run));
      }
    }
    if (!more) stepped = std::unexpected(std::move(more.error()));
  }
  // The parts whose rows do not serve, from their bodies, in order.
  auto row_of = make_row_of();
  std::size_t total = 0;
  for (auto& run : runs) {
    for (const auto& whole : run->whole) {
      QV_TRY(v, revision_body(c, whole.voucher_id, whole.rev));
      if (give_out) QV_CHECK(give_out(v));
      run->rows[whole.place] = row_of(engine::reports::day_book_voucher(v));
    }
    total += run->rows.size();
  }
  if (!stepped) return std::unexpected(std::move(stepped.error()));
  std::vector<T> out;
  out.reserve(total);
  for (auto& run : runs) std::move(run->rows.begin(), run->rows.end(), std::back_inserter(out));
  return out;
}

// The day book's rows from the kept rows when the file keeps them, else
// from the journal's columns, each made by a maker of rows that
// `make_row_of()` gives (one for each thread that makes rows); a voucher
// decoded whole as `give_out` leaves it.
template <class T, class MakeRowOf>
BooksResult<std::vector<T>> day_book_read(Conn& c, core::Date from, core::Date to, MakeRowOf&& make_row_of,
                                          const GiveOut& give_out) {
  QV_TRY(kept, voucher_rows_kept(c));
  if (kept) return day_book_from_kept<T>(c, from, to, make_row_of, give_out);
  return day_book_from_columns<T>(c, from, to, make_row_of(), give_out);
}

// The rows of the day book of `names`, made one after the other: the rows
// come by date, and a day's text is made once.
class DayBookRowMaker {
 public:
  explicit DayBookRowMaker(const engine::reports::NameIndex& names) : names_(names) {}
  engine::reports::Row operator()(const DayBookVoucher& v) {
    if (shown_ != v.date) {
      shown_ = v.date;
      date_text_ = v.date.display();
    }
    return engine::reports::day_book_row(v, names_, date_text_);
  }

 private:
  const engine::reports::NameIndex& names_;
  std::optional<core::Date> shown_;
  std::string date_text_;
};

}  // namespace

BooksResult<std::vector<DayBookVoucher>> day_book_vouchers_in(Conn& c, core::Date from, core::Date to,
                                                              const GiveOut& give_out) {
  auto same = [] { return [](const DayBookVoucher& v) { return v; }; };
  auto rows = day_book_read<DayBookVoucher>(c, from, to, same, give_out);
  if (rows) return rows;
  return detail::decoded_instead<DayBookVoucher>(c, from, to, std::move(rows.error()),
                                                 engine::reports::day_book_voucher, give_out);
}

BooksResult<std::vector<engine::reports::Row>> day_book_rows_in(Conn& c, core::Date from, core::Date to,
                                                                const engine::reports::NameIndex& names,
                                                                const GiveOut& give_out) {
  auto maker = [&] { return DayBookRowMaker(names); };
  auto rows = day_book_read<engine::reports::Row>(c, from, to, maker, give_out);
  if (rows) return rows;
  DayBookRowMaker row_of(names);
  return detail::decoded_instead<engine::reports::Row>(
      c, from, to, std::move(rows.error()),
      [&](const Voucher& v) { return row_of(engine::reports::day_book_voucher(v)); }, give_out);
}

}  // namespace storage
