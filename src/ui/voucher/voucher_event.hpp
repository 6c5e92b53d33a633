#pragma once
// `VoucherEvent`: what the accounting voucher screen asks of the workspace.
// The screen never pushes, pops or opens anything itself; it emits one of
// these (queued, after its key handler returns) and the workspace acts.

#include <optional>
#include <string>
#include <variant>

#include <QMetaType>

#include "core/date.hpp"
#include "core/ids.hpp"
#include "core/voucher_kind.hpp"

namespace ui::voucher {

// What a new voucher takes along to the other entry screen when the operator
// switches between them (a kind key, Alt+V): the screen opened shows it.
struct Carried {
  std::optional<core::Date> date;  // none when the date cell did not read
  std::string reference;
  std::string narration;
  // To the item screen: the ledger of the first line, which the item screen
  // takes as the party when it is one.
  std::string party;
  friend bool operator==(const Carried&, const Carried&) = default;
};

namespace VoucherEvents {
// Escape on an unchanged screen, or Y on the discard question.
struct Close {};
// Alt+C on a ledger cell, with the cell's text as typed.
struct CreateLedger {
  std::string name;
};
// A kind key (or Alt+V) hands the new voucher over to the item screen.
struct SwitchToItems {
  core::voucher::BaseKind kind = core::voucher::BaseKind::Sales;
  Carried carried;
};
// Alt+P / Alt+Y while altering a posted voucher.
struct Print {
  core::VoucherId id;
};
struct History {
  core::VoucherId id;
};
// A voucher was posted, amended or cancelled ("Payment 1 saved").
struct Saved {
  std::string message;
  core::Date date;
  bool alteration = false;
  core::voucher::BaseKind kind = core::voucher::BaseKind::Payment;
};
}  // namespace VoucherEvents

struct VoucherEvent {
  std::variant<VoucherEvents::Close, VoucherEvents::CreateLedger, VoucherEvents::SwitchToItems, VoucherEvents::Print,
               VoucherEvents::History, VoucherEvents::Saved>
      what;

  template <class V>
  const V* get() const {
    return std::get_if<V>(&what);
  }
};

}  // namespace ui::voucher

Q_DECLARE_METATYPE(ui::voucher::VoucherEvent)
