#pragma once
// `PickList`: the searchable list behind the workspace's list screens (Chart
// of Accounts, voucher register, Select Company, Select Ledger). A filter
// input above a list view; the rows live in a model (never one widget per
// row), so ten thousand rows open and re-filter without a pause.
//
// State: the rows in load order, `visible` (the positions of the rows that
// match the typed filter, by `fuzzy::filter`) and `selected` (a position in
// `visible`, none when nothing matches). Each search selects the first shown
// row. The list carries the key context "List" and its filter the context
// "Input": Up/Down/PageUp/PageDown move the selection, Enter chooses, Escape
// cancels. Events (queued, after the handler returns): `highlighted` (the
// row's index in load order), `chosen` (its position among the shown rows)
// and `cancelled`.
//
//   auto* list = new ui::PickList("Type to filter companies");
//   list->set_rows(ui::lists::scan_companies(dir));
//   connect(list, &ui::PickList::chosen, ...);  const auto& row = list->row<CompanyEntry>(pos);

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "ui/lists/rows.hpp"
#include "ui/toolkit/fuzzy.hpp"

class QListView;

namespace ui {

class Cell;

namespace lists {

// The rows of one list, whatever their kind.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual std::size_t size() const = 0;
  virtual const std::string& search(std::size_t index) const = 0;
  virtual RowView draw(std::size_t index) const = 0;
};

template <class T>
class Rows final : public RowSource {
 public:
  explicit Rows(std::vector<T> rows) : rows_(std::move(rows)) {}
  std::size_t size() const override { return rows_.size(); }
  const std::string& search(std::size_t index) const override { return search_text(rows_[index]); }
  RowView draw(std::size_t index) const override { return view(rows_[index]); }
  const std::vector<T>& rows() const { return rows_; }

 private:
  std::vector<T> rows_;
};

class PickModel;

}  // namespace lists

class PickList : public QWidget {
  Q_OBJECT

 public:
  explicit PickList(std::string_view placeholder = {}, QWidget* parent = nullptr);
  ~PickList() override;

  // Replaces the rows (the filter text stays and is applied again).
  template <class T>
  void set_rows(std::vector<T> rows) {
    set_source(std::make_unique<lists::Rows<T>>(std::move(rows)));
  }
  // The rows in load order; empty before any rows are set. Asking for rows of
  // another kind than the list holds is a programming error and stops the
  // program.
  template <class T>
  const std::vector<T>& rows() const {
    static const std::vector<T> none;
    if (!source_) return none;
    const auto* typed = dynamic_cast<const lists::Rows<T>*>(source_.get());
    if (!typed) wrong_row_kind();
    return typed->rows();
  }
  // The row shown at `position` (a position in `visible`); the position must be valid.
  template <class T>
  const T& row(std::size_t position) const {
    return rows<T>()[visible_.at(position)];
  }

  void set_placeholder(std::string_view text);
  // Filters the rows with `query` and selects the first shown one.
  void search(std::string_view query);
  const std::vector<std::size_t>& visible() const { return visible_; }
  std::optional<std::size_t> selected() const { return selected_; }
  // Selects the shown row at `position` (nothing when out of range) / the row of load index `index`.
  void select_position(std::size_t position);
  void select_index(std::size_t index);
  std::size_t size() const;

  Cell* filter() const { return filter_; }
  QListView* view() const { return view_; }

 signals:
  void highlighted(std::size_t index);
  void chosen(std::size_t position);
  void cancelled();

 private:
  void set_source(std::unique_ptr<lists::RowSource> source);
  [[noreturn]] static void wrong_row_kind();
  void move_selection(long delta);
  void select(std::optional<std::size_t> position);

  std::unique_ptr<lists::RowSource> source_;
  // The rows' search texts, lower-cased once when the rows are set.
  fuzzy::KeptFilter search_;
  std::vector<std::size_t> visible_;
  std::optional<std::size_t> selected_;
  Cell* filter_ = nullptr;
  QListView* view_ = nullptr;
  lists::PickModel* model_ = nullptr;
};

}  // namespace ui
