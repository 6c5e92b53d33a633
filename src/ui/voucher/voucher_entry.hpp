#pragma once
// `VoucherEntry`: the accounting voucher screen. One voucher as a list of
// ledger lines (side, ledger, amount, with optional bill-wise and cost-centre
// allocations) under a header of date and reference, and a narration below.
// New vouchers of the eight accounting kinds are entered here and posted
// vouchers without item lines altered here.
//
// State: the setup it took over (types, ledgers, groups, company, books), the
// posted voucher when altering, the lines with their cells, the cursor, the
// highlight in the cursor field's choices, the message, the pending question
// (discard or cancel), the open allocation form, the number shown, the draft
// path and the baseline snapshot that "changed" is measured against.
// `refresh` derives every text, frame and visibility from that state and
// never calls the books.
//
// Keys (context "VoucherEntry", its cells "VoucherEntry > Input"): Enter
// checks the field under the cursor and moves on; Backspace on an empty field
// moves back (and drops an empty line); Up/Down move the highlight in the
// field's choices (or step when it has none); F2 the date; F4..F9 and their
// Ctrl/Alt forms change the kind; Ctrl+A accepts with one `post_voucher` (or
// `amend_voucher`); Alt+X cancels a posted voucher; Alt+C asks for a new
// ledger; Esc leaves, asking first when something changed. While a question
// shows, every key goes to it (Y confirms, anything else only removes it).
//
// Events: `voucher_event` (queued) with a `VoucherEvent`; the workspace pops,
// opens and refreshes. A new voucher that differs from its start is kept as a
// draft file (snapshot.hpp) until it is saved or discarded; never for an
// alteration, and never for a Vault-protected company.
//
// What the texts make of a voucher is accept.hpp's (pure); the posted voucher,
// the draft file and baseline and the books calls that save and cancel are
// the `Held` piece both entry screens hold (held.hpp); the layout, the keys
// and the drawing are in voucher_layout.cpp.
//
//   auto* screen = VoucherEntry::create(std::move(setup), std::nullopt, ws.draft_path());
//   connect(screen, &VoucherEntry::voucher_event, ...);

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QWidget>

#include "core/voucher.hpp"
#include "ui/voucher/held.hpp"
#include "ui/voucher/lines.hpp"
#include "ui/voucher/setup.hpp"
#include "ui/voucher/snapshot.hpp"
#include "ui/voucher/voucher_event.hpp"

class QLabel;
class QVBoxLayout;

namespace ui {
class Cell;
class ChoiceList;
namespace alloc {
class AllocForm;
struct AllocEvent;
}  // namespace alloc
}  // namespace ui

namespace ui::voucher {

// The hint line under the screen; a saved voucher's adds its print, history
// and cancel keys.
inline constexpr std::string_view kVoucherHint =
    "Enter next \u00b7 Backspace on empty back \u00b7 \u2191\u2193 choose \u00b7 Alt+C new ledger \u00b7 F2 date "
    "\u00b7 F4\u2013F9 type \u00b7 Ctrl+A save \u00b7 Esc quit";
inline constexpr std::string_view kSavedVoucherHint =
    "Enter next \u00b7 Backspace on empty back \u00b7 \u2191\u2193 choose \u00b7 Alt+C new ledger \u00b7 F2 date "
    "\u00b7 Alt+P print \u00b7 Alt+Y history \u00b7 Alt+X cancel \u00b7 Ctrl+A save \u00b7 Esc quit";
inline constexpr std::string_view kEDocumentsElsewhere =
    "e-invoice and e-way bill are exported from a saved item invoice on the item screen";

class VoucherEntry : public QWidget {
  Q_OBJECT

 public:
  enum class Question { None, Discard, Cancel };

  // A new voucher. `date`: the previous voucher's date after a save, else
  // none (today, or the books-from date when today lies before it).
  // `draft_path`: the company's draft file (read at once, written while the
  // voucher differs from its start). `vault`: a Vault-protected company,
  // whose unsaved vouchers are never written as drafts.
  static VoucherEntry* create(Setup setup, std::optional<core::Date> date,
                              std::optional<std::filesystem::path> draft_path, bool vault = false,
                              QWidget* parent = nullptr);
  // A posted voucher (without item lines) for alteration.
  static VoucherEntry* alter(Setup setup, core::voucher::Voucher voucher, QWidget* parent = nullptr);
  ~VoucherEntry() override;

  // "{type} Voucher Creation" / "{type} Voucher Alteration".
  std::string title() const;
  const core::voucher::VoucherType& voucher_type() const { return setup_.voucher_type; }
  const std::optional<core::voucher::Voucher>& voucher() const { return held_.voucher; }
  // The number shown; none under manual numbering (shown "(manual)").
  const std::optional<std::string>& number() const { return number_; }
  bool restored() const { return held_.restored; }
  const Cursor& cursor() const { return cursor_; }
  std::size_t highlight() const { return highlight_; }
  const std::optional<std::string>& message() const { return message_; }
  Question question() const { return question_; }
  // What the message box shows: the question, else the message, else nothing.
  std::string message_line() const;
  std::size_t line_count() const { return lines_.size(); }
  const std::vector<core::voucher::BillAlloc>& bills(std::size_t line) const { return lines_.at(line).bills; }
  const std::vector<core::voucher::CentreAlloc>& centres(std::size_t line) const { return lines_.at(line).centres; }
  // "bills", "cost centres", both joined by " · ", or empty.
  std::string note(std::size_t line) const;
  // "Total Dr {}", "Total Cr {}", and "Balanced" or "Difference {}".
  std::array<std::string, 3> totals_texts() const;
  // The cell of a field (null for a line that does not exist).
  Cell* cell(Cursor at) const;
  alloc::AllocForm* allocation() const { return alloc_; }
  const std::optional<std::filesystem::path>& draft_path() const { return held_.draft_path; }

  Snapshot snapshot() const;
  bool has_changes() const { return held_.changed(snapshot()); }

  // The choices of a field: title, items and details (both empty for a field without choices).
  struct Choices {
    std::string_view title;
    const std::vector<std::string>* items = nullptr;
    const std::vector<std::string>* details = nullptr;
  };
  Choices choices(Cursor at) const;
  // The ranked positions into the field's items matching its current text.
  std::vector<std::size_t> matches(Cursor at) const;

  // Keyboard entry points (the actions call these).
  void enter();
  void back();
  void escape();
  void move_choice(bool down);
  void go(Cursor to);
  void accept();
  void switch_kind(BaseKind kind);
  void toggle_mode();
  // What a switch to the item screen takes along (date, reference,
  // narration, the first line's ledger as the party).
  Carried carried() const;
  // What a new voucher switched from the item screen brought along: the
  // date, reference and narration, kept as typed (a change).
  void take_over(const Carried& carried);
  void ask_cancel();
  void print();
  void history();
  void create_ledger();

  // Gives the keyboard to the allocation form, the question or the cursor's cell.
  void focus_current();
  // A ledger created from this screen: reload the list and take the name
  // (the message that asked for it goes).
  void ledger_created(const std::string& name);
  // Reads the groups and ledgers again (a master was saved over this
  // screen), keeping everything typed; a failed read keeps the old list.
  void reload_masters();

 signals:
  void voucher_event(const ui::voucher::VoucherEvent& event);
  // The title changed (a kind switch): the workspace's header follows it.
  void title_changed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Line {
    Cell* side = nullptr;
    Cell* ledger = nullptr;
    Cell* amount = nullptr;
    QWidget* row = nullptr;
    QLabel* note = nullptr;
    std::vector<core::voucher::BillAlloc> bills;
    std::vector<core::voucher::CentreAlloc> centres;
  };

  VoucherEntry(Setup setup, std::optional<std::filesystem::path> draft_path, QWidget* parent);

  void build();
  void watch(Cell* cell, std::function<Cursor()> where);
  void add_line(std::string_view side);
  void remove_lines_from(std::size_t i);
  void restore(const Snapshot& snapshot);
  void refresh_number();
  void rebuild_ledger_choices();
  void fail(std::string text);
  void autosave();
  void post(VoucherEvent event);
  void after_line(std::size_t i);
  void try_tds_line(std::size_t i);
  void open_bills(std::size_t i, const core::ledger::Ledger& ledger);
  void open_centres(std::size_t i, const core::ledger::Ledger& ledger);
  void attach(alloc::AllocForm* form, std::size_t line);
  void on_alloc(const alloc::AllocEvent& event);
  void close_alloc();
  void answer(bool yes);
  void refresh();

  std::vector<SnapshotLine> line_texts() const;
  const core::ledger::Ledger* ledger_named(std::string_view name) const;
  std::string_view chosen(Cursor at) const;

  void enter_date();
  void enter_reference();
  void enter_side(std::size_t i);
  void enter_ledger(std::size_t i);
  void enter_amount(std::size_t i);

  Setup setup_;
  Held<Snapshot> held_;
  std::vector<Line> lines_;
  Cursor cursor_;
  std::size_t highlight_ = 0;
  std::optional<std::string> message_;
  Question question_ = Question::None;
  bool vault_ = false;
  bool vault_told_ = false;
  bool wrote_draft_ = false;  // this screen wrote the draft file
  std::optional<std::string> number_;

  alloc::AllocForm* alloc_ = nullptr;
  std::size_t alloc_line_ = 0;

  // The ledger choices of the current kind, and every ledger by exact name.
  std::vector<std::string> ledger_items_;
  std::vector<std::string> ledger_details_;
  std::unordered_map<std::string, std::size_t> ledger_index_;
  // The last ledger-field filter: the query and its matches (a key filters once).
  mutable std::optional<std::pair<std::string, std::vector<std::size_t>>> ledger_matches_;

  Cell* date_ = nullptr;
  Cell* reference_ = nullptr;
  Cell* narration_ = nullptr;
  QWidget* main_ = nullptr;
  QVBoxLayout* root_ = nullptr;
  QVBoxLayout* lines_box_ = nullptr;
  QLabel* title_label_ = nullptr;
  QLabel* number_label_ = nullptr;
  QLabel* cancelled_label_ = nullptr;
  QLabel* restored_label_ = nullptr;
  QLabel* total_dr_ = nullptr;
  QLabel* total_cr_ = nullptr;
  QLabel* balance_ = nullptr;
  QLabel* message_label_ = nullptr;
  ChoiceList* choice_list_ = nullptr;
};

}  // namespace ui::voucher
