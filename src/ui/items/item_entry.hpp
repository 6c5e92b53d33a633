#pragma once
// `ItemEntry`: the keyboard-driven screen on which the operator enters and
// alters vouchers with item lines: the invoices (Sales, Purchase, Credit Note,
// Debit Note), the orders and notes, and the two stock vouchers (Stock
// Journal, Physical Stock).
//
// State: the `Setup` (masters of the books, the voucher type), five header
// cells (date, reference, party, sales or purchase ledger, narration) and the
// Tracking No. cell of a Sales or Purchase invoice (the note it is made from,
// notes.cpp), the item lines (seven cells each, never none; a line filled from
// a note or loaded from an altered invoice also keeps its tracking reference,
// lines.hpp), the party's bill
// allocations, the two GST toggles (reverse charge, rates include tax), the
// cursor (an area, and for a line its row and column), the highlight in the
// cursor cell's choices, an error and a notice line, the question that holds
// the keyboard (discard or cancel), the open sub-form (the bill-wise
// allocation form or the e-way bill dialog) and the baseline snapshot that
// tells whether the screen has changes. `refresh` derives every text,
// visibility and frame from that state; it never calls the books.
//
// Keys (the root carries the key context "VoucherEntry"): Enter checks the
// cell and moves on, Backspace on an empty cell moves back, Escape leaves or
// asks to discard, Up/Down move in the choices, Ctrl+A accepts, the kind keys
// switch the kind of a new voucher, Alt+R/Alt+I toggle the GST terms, Alt+J
// writes the e-invoice and Alt+W opens the e-way bill dialog of a saved
// invoice, Alt+P/Alt+Y ask for printing or history, Alt+X cancels a saved
// voucher, Alt+V hands a new invoice to the accounting screen. A switch to the
// accounting screen that would drop item lines asks first.
//
// Events (`voucher_event`, queued so the workspace may drop the screen): Close,
// Accounting (a kind for the accounting screen), Print, History, Saved.
// An unsaved new voucher is kept as a draft file (draft.hpp) after each step;
// the screen never writes a draft while it alters a posted voucher, nor for a
// Vault-protected company.
//
// What the texts make of a voucher is accept.hpp's (pure); the posted voucher,
// the draft file and baseline and the books calls that save and cancel are
// the `Held` piece both entry screens hold (ui/voucher/held.hpp); the layout,
// the keys and the drawing are in item_layout.cpp.
//
//   auto* screen = ItemEntry::create(std::move(setup), date, draft_path);
//   connect(screen, &ItemEntry::voucher_event, ws, [](const VoucherEvent& e) { ... });
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "core/date.hpp"
#include "core/voucher.hpp"
#include "engine/to_invoice.hpp"
#include "ui/alloc/alloc_form.hpp"
#include "ui/forms/master_form.hpp"
#include "ui/items/accept.hpp"
#include "ui/items/draft.hpp"
#include "ui/items/lines.hpp"
#include "ui/items/setup.hpp"
#include "ui/voucher/held.hpp"
#include "ui/voucher/voucher_event.hpp"

class QLabel;
class QVBoxLayout;

namespace ui {
class Cell;
class ChoiceList;
}  // namespace ui

namespace ui::items {

struct VoucherEvent {
  struct Close {};
  struct Accounting {
    BaseKind kind;
    voucher::Carried carried;  // the date, reference and narration
  };
  struct Print {
    core::VoucherId id;
  };
  struct History {
    core::VoucherId id;
  };
  struct Saved {
    std::string message;
    BaseKind kind;
    core::Date date;
    bool altered = false;
  };
  std::variant<Close, Accounting, Print, History, Saved> what;
};

// The pick list of a cell.
struct Choices {
  std::string title;
  std::vector<std::string> items;
  std::vector<std::string> details;  // empty or one per item
};

// The discard and cancel questions and the Vault note are those of both entry screens (held.hpp).
using voucher::kCancelQuestion;
using voucher::kDiscardQuestion;
using voucher::kVaultNoDraft;
// "Switch to accounting mode and drop the 2 item line(s)?  Y = switch · N / Esc = keep editing";
// a kind key names its kind ("Switch to Payment and ...").
std::string switch_question(std::optional<BaseKind> to, std::size_t lines);
// What the key-hint bar lists while the switch question shows.
inline constexpr AnswerKey kSwitchAnswers[] = {{"Switch", "y"}, {"Keep Editing", "n"}, {"Keep Editing", "escape"}};
// What the Tracking No. cell says of another party's note: "Delivery Note 1
// is Salem Stores'; this invoice is for Hebbal Traders".
std::string others_note(BaseKind note, std::string_view number, std::string_view owner, std::string_view party);
// The first choice of the Tracking No. cell: the invoice is not made from a note.
inline constexpr std::string_view kNoNote = "None";
// The hint line under the screen: every key of the screen; the screen shows
// those of them that do something on the voucher it holds.
inline constexpr std::string_view kItemHint =
    "Enter next \u00b7 empty item ends lines \u00b7 \u2191\u2193 choose \u00b7 F8/F9 sales/purchase \u00b7 "
    "Alt+F4\u2013F10 orders, notes, stock \u00b7 Alt+V accounting mode \u00b7 Alt+R reverse charge \u00b7 "
    "Alt+I tax-inclusive \u00b7 Alt+J e-invoice \u00b7 Alt+W e-way bill \u00b7 Alt+P print \u00b7 "
    "Alt+Y history \u00b7 Alt+X cancel \u00b7 Ctrl+A save \u00b7 Esc quit";

class ItemEntry : public QWidget {
  Q_OBJECT

 public:
  enum class Question { None, Discard, Cancel, Switch };

  // A new voucher: dated `date` (else the later of today and the books-from
  // date), restored from the draft file when it holds a usable draft.
  static ItemEntry* create(Setup setup, std::optional<core::Date> date, std::optional<std::filesystem::path> draft_path,
                           QWidget* parent = nullptr);
  // A posted voucher for alteration (no draft file).
  static ItemEntry* alter(Setup setup, core::voucher::Voucher voucher, QWidget* parent = nullptr);
  ~ItemEntry() override;

  // ---- reading the state ----
  const Setup& setup() const { return setup_; }
  BaseKind kind() const { return setup_.kind(); }
  const std::optional<core::voucher::Voucher>& voucher() const { return held_.voucher; }
  std::string title() const;
  const std::optional<std::string>& number() const { return number_; }
  std::size_t line_count() const { return lines_.size(); }
  std::string field_text(Area area) const;
  std::string line_text(std::size_t row, std::size_t col) const;
  LineTexts line_texts(std::size_t row) const;
  std::vector<LineTexts> all_line_texts() const;
  Cell* cell(Cursor slot) const;
  const Cursor& cursor() const { return cursor_; }
  std::size_t highlight() const { return highlight_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::string>& notice() const { return notice_; }
  Question question() const { return question_; }
  bool restored() const { return held_.restored; }
  bool reverse_charge() const { return reverse_charge_; }
  bool inclusive() const { return inclusive_; }
  const std::vector<core::voucher::BillAlloc>& bills() const { return bills_; }
  alloc::AllocForm* alloc_form() const { return alloc_; }
  MasterForm* ewaybill_form() const { return ewaybill_; }
  const std::optional<std::filesystem::path>& draft_path() const { return held_.draft_path; }
  // The Delivery (Receipt) Notes of the party with something left to invoice,
  // as last read, and the one the invoice is made from (its number).
  const std::vector<engine::OpenNote>& open_notes() const { return notes_; }
  const std::optional<std::string>& note() const { return note_; }
  // The Tracking No. cell shows: a Sales or Purchase invoice, and books that
  // offer the notes to invoice (an older books server does not).
  bool tracking_shown() const;

  // ---- what the screen computes ----
  std::vector<Cursor> order() const;
  std::vector<std::size_t> cols(std::size_t row) const;
  std::vector<std::size_t> visible_cols() const;
  Cursor slot_of(const QWidget* cell) const;
  std::optional<Choices> choices(Cursor slot) const;
  std::vector<std::size_t> matches(Cursor slot) const;
  // The value of a row's texts, with the row's tracking reference while the
  // row names the item the reference was loaded with.
  LineValue line_value(std::size_t row) const;
  std::optional<InvoiceGst> tax() const;
  core::Decimal party_amount() const;
  Snapshot snapshot() const;
  bool has_changes() const { return held_.changed(snapshot()); }
  // The text the error line shows (the question, the error or nothing).
  std::string message_line() const;
  // "Taxable 1,500.00 · CGST 135.00 · ..." (empty when no tax line shows).
  std::string tax_line() const;
  // The hint line: the keys of kItemHint that do something here now.
  std::string hint_line() const;
  std::string total_line() const;

  // ---- operations (the keys call them; tests may too) ----
  void go(Cursor slot);
  void focus_current();
  void fail(std::string message);
  void switch_kind(BaseKind kind);
  // Alt+V: a new invoice goes to the accounting screen of its kind.
  void to_accounting();
  // The item lines that name an item (what a switch to the accounting screen drops).
  std::size_t item_line_count() const;
  // What a new voucher switched from the accounting screen brought along:
  // the date, reference and narration, and the party when it is one of the
  // party ledgers and the kind names a party. Kept as typed (a change).
  void take_over(const voucher::Carried& carried);
  void refresh_number();
  void add_line();
  void restore(const Snapshot& snapshot);
  void autosave();
  void accept();
  void on_enter();
  void on_backspace();
  void on_escape();
  void toggle_reverse_charge();
  void toggle_inclusive();
  void ask_cancel();
  // The saved invoice's id and file-name stem, or none (with the error shown).
  std::optional<std::pair<core::VoucherId, std::string>> saved_invoice();
  void export_einvoice();
  void open_ewaybill();

  // Reads the ledgers, groups, stock items, units and godowns again (a
  // master was saved over this screen), keeping everything typed; a failed
  // read keeps the old list.
  void reload_masters();

  // ---- the note an invoice is made from (notes.cpp) ----
  // Reads the party's notes with something left to invoice (the altered
  // invoice's own lines left out); a note chosen for another party or kind is
  // dropped with its lines. Books that do not offer the list hide the cell.
  void load_notes();
  // Fills the item lines from what is left on the note of that number, each
  // line carrying the number as its tracking reference; the lines of the
  // note chosen before, and empty lines, give way, lines typed by hand stay.
  void choose_note(const std::string& number);
  // No note: the lines that carry the chosen note's reference go.
  void drop_note();

 signals:
  void voucher_event(const ui::items::VoucherEvent& event);
  // The title changed (a kind switch): the workspace's header follows it.
  void title_changed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Line {
    QWidget* row = nullptr;
    std::array<Cell*, kColumns> cells{};
    std::array<QWidget*, kColumns> gaps{};
    QLabel* amount = nullptr;
    std::optional<TrackingRef> tracking;
  };

  ItemEntry(Setup setup, std::optional<std::filesystem::path> draft_path, QWidget* parent);
  Cell* header_cell(Area area) const;
  void watch(Cell* cell);
  void remove_line(std::size_t row);
  void remove_lines_from(std::size_t row);
  void cancel_now();
  // Leaves for the accounting screen of `to`, asking first when item lines would be dropped.
  void leave_for(BaseKind to, bool mode_key);
  void leave_now();
  // The posted voucher held, with the party and place of supply it was loaded with.
  Altered alteration() const;
  void post(VoucherEvent event);
  void on_alloc_event(const alloc::AllocEvent& event);
  void on_ewaybill_event(const FormEvent& event);
  void close_subforms();
  void move_choice(bool down);
  void listen_keys();
  void refresh();
  // The Tracking No. row, built once after the Party row (notes.cpp).
  QWidget* make_tracking_row(QWidget* parent);
  // Whether the keyboard stops at the Tracking No. cell: it shows and there is
  // a note to choose or one chosen.
  bool tracking_in_order() const;
  std::optional<Choices> note_choices() const;
  // The Enter step of the Tracking No. cell; false when it refused.
  bool enter_tracking(const std::string& text);
  // Whose note a number typed in the Tracking No. cell is, when it is no note
  // of this party but one of another party with something left to invoice:
  // the cell's message (`others_note`); none otherwise.
  std::optional<std::string> whose_note(std::string_view typed) const;
  // The width the header and the item table take with the main column's inner space.
  int table_width() const;
  // The choice list at the right: as wide as the spare width allows (within
  // 220 to 320 px), the main column giving up only the spare width, so that
  // a narrow screen shows the list over the table's right part.
  void place_choices();

  Setup setup_;
  voucher::Held<Snapshot> held_;
  std::vector<Line> lines_;
  std::vector<core::voucher::BillAlloc> bills_;
  std::optional<std::string> number_;
  Cursor cursor_;
  std::size_t highlight_ = 0;
  std::optional<std::string> error_;
  std::optional<std::string> notice_;
  bool reverse_charge_ = false;
  bool inclusive_ = false;
  Question question_ = Question::None;
  // The switch the question asks about: the kind, and whether Alt+V asked.
  BaseKind switch_to_ = BaseKind::Sales;
  bool switch_mode_ = false;
  bool vault_told_ = false;
  // The party and the place of supply of an altered invoice as stored.
  std::optional<core::LedgerId> stored_party_;
  std::optional<core::tax_id::StateCode> place_;
  QPointer<alloc::AllocForm> alloc_;
  QPointer<MasterForm> ewaybill_;
  // The notes to invoice, read for this party and kind; the chosen note.
  std::vector<engine::OpenNote> notes_;
  std::optional<std::pair<core::LedgerId, BaseKind>> notes_for_;
  std::optional<std::string> note_;
  bool notes_offered_ = true;

  QWidget* main_ = nullptr;
  QLabel* title_label_ = nullptr;
  QLabel* number_label_ = nullptr;
  QLabel* restored_label_ = nullptr;
  std::array<QWidget*, kHeaderFields> field_rows_{};
  std::array<QLabel*, kHeaderFields> field_labels_{};
  std::array<Cell*, kHeaderFields> fields_{};
  QWidget* caption_row_ = nullptr;
  std::array<QLabel*, kColumns> captions_{};
  QLabel* amount_caption_ = nullptr;
  QWidget* tracking_row_ = nullptr;
  Cell* tracking_cell_ = nullptr;
  QVBoxLayout* lines_box_ = nullptr;
  QLabel* total_label_ = nullptr;
  QLabel* tax_label_ = nullptr;
  QLabel* notice_label_ = nullptr;
  QLabel* bills_label_ = nullptr;
  QLabel* message_label_ = nullptr;
  ChoiceList* choice_list_ = nullptr;
};

// The file-name stem of a voucher number: every character (a UTF-8 sequence
// counts as one) that is not an ASCII letter or digit becomes one "-".
std::string file_stem(std::string_view number);

// The note number that every tracked line of `refs` carries; none when no line
// carries one or they carry several.
std::optional<std::string> shared_note(std::span<const std::optional<TrackingRef>> refs);

}  // namespace ui::items

Q_DECLARE_METATYPE(ui::items::VoucherEvent)
