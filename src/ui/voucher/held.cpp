/*
 * Saves a voucher through the books while keeping the name of an invoice's own bill in step with
 * the voucher's number, and words the status messages.
 */
#include "ui/voucher/held.hpp"

#include "ui/alloc/alloc_form.hpp"

namespace ui::voucher {

engine::BooksResult<core::voucher::Voucher> save_voucher(engine::Books& books, core::voucher::VoucherDraft& draft,
                                                         const core::voucher::Voucher* altered,
                                                         std::optional<std::string>& new_ref, const std::string& actor,
                                                         const RenameShown& rename_shown) {
  const auto rename_own_bill = [&](const std::string& number) {
    bool renamed = false;
    // The rename call stands left of the ||, so one hit does not keep later entries from being
    // renamed.
    if (new_ref && !new_ref->empty() && *new_ref != number)
      for (auto& e : draft.entries) renamed = alloc::rename_new_ref(e.bills, *new_ref, number) || renamed;
    return renamed;
  };
  if (!altered && new_ref) {
    if (auto next = books.next_voucher_number(draft.voucher_type, draft.date); next && *next) {
      // rename_shown needs the old name, so it runs before new_ref is overwritten.
      if (rename_own_bill(**next)) rename_shown(*new_ref, **next);
      new_ref = **next;
    }
  }
  auto result = altered ? books.amend_voucher(altered->id, draft, actor) : books.post_voucher(draft, actor);
  // If posting gave a different number, the draft is renamed in place and sent again as an
  // amendment.
  if (result && !altered && rename_own_bill(result->number)) {
    if (auto renamed = books.amend_voucher(result->id, draft, actor)) result = std::move(renamed);
  }
  return result;
}

std::string saved_text(const core::voucher::VoucherType& type, std::string_view number) {
  return type.name + " " + std::string(number) + " saved";
}

std::string cancelled_text(const core::voucher::VoucherType& type, std::string_view number) {
  return type.name + " " + std::string(number) + " cancelled";
}

}  // namespace ui::voucher
