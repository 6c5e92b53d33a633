#pragma once
// `Held<Snap>`: what both entry screens hold around the voucher on them,
// apart from its cells: the posted voucher when altering, the draft file of
// a new one and the snapshot that "changed" is measured against, the name
// the bill form gave an invoice's own New Ref, and the books calls that save
// (`post_voucher` or `amend_voucher`) and cancel it. Each screen holds one,
// of its own snapshot type, and asks its questions and sends its events
// around these calls.
//
//   held.voucher = std::move(posted);               // altering
//   if (!held.changed(snapshot())) close();
//   auto saved = held.save(*books, draft, actor, [&](auto& from, auto& to) { rename_shown(from, to); });
//   if (saved) held.saved(snapshot());

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/voucher.hpp"
#include "core/voucher_type.hpp"
#include "engine/books.hpp"
#include "ui/toolkit/key_router.hpp"

namespace ui::voucher {

// The questions both screens ask, and the note of a Vault-protected company.
inline constexpr std::string_view kDiscardQuestion = "Discard this voucher?  Y = discard \u00b7 N / Esc = keep editing";
inline constexpr std::string_view kCancelQuestion = "Cancel this voucher? It stays in the books as cancelled.  Y / N";
// What the key-hint bar lists while the cancel question shows (the discard
// question's are `kDiscardAnswers`): any key but Y keeps the voucher.
inline constexpr AnswerKey kCancelAnswers[] = {
    {"Cancel Voucher", "y"}, {"Keep Voucher", "n"}, {"Keep Voucher", "escape"}};
inline constexpr std::string_view kVaultNoDraft =
    "unsaved vouchers are not kept as drafts for a Vault-protected company";

// Renames the bills the screen shows from the New Ref name `from` to `to`.
using RenameShown = std::function<void(const std::string& from, const std::string& to)>;

// Saves `draft`: amends `altered`, else posts it as a new voucher. A new
// invoice's own bill (the New Ref named `new_ref`) is named by the number it
// is saved under: the number it will take (another may have been saved
// since it was shown), else, should that still differ, the number it took,
// through one more amendment; should that be refused, the bill keeps the name
// shown and the voucher stays saved. `new_ref` follows the name.
engine::BooksResult<core::voucher::Voucher> save_voucher(engine::Books& books, core::voucher::VoucherDraft& draft,
                                                         const core::voucher::Voucher* altered,
                                                         std::optional<std::string>& new_ref, const std::string& actor,
                                                         const RenameShown& rename_shown);

// "{type} {number} saved" and "{type} {number} cancelled".
std::string saved_text(const core::voucher::VoucherType& type, std::string_view number);
std::string cancelled_text(const core::voucher::VoucherType& type, std::string_view number);

template <class Snap>
struct Held {
  // The posted voucher the screen alters; none for a new voucher.
  std::optional<core::voucher::Voucher> voucher;
  // The company's draft file, for a new voucher only.
  std::optional<std::filesystem::path> draft_path;
  // The screen as it was set up, or as last saved.
  Snap baseline;
  // The screen was filled from the draft file.
  bool restored = false;
  // The name the bill form gave an invoice's own New Ref: the number shown then.
  std::optional<std::string> new_ref;

  bool altering() const { return voucher.has_value(); }
  bool changed(const Snap& now) const { return now != baseline; }

  // A new voucher's draft file goes; any file error is ignored.
  void drop_draft() const {
    if (!draft_path || voucher) return;
    std::error_code ec;
    std::filesystem::remove(*draft_path, ec);
  }
  // After a save: the draft goes and `now` is the new start.
  void saved(Snap now) {
    drop_draft();
    baseline = std::move(now);
  }

  engine::BooksResult<core::voucher::Voucher> save(engine::Books& books, core::voucher::VoucherDraft& draft,
                                                   const std::string& actor, const RenameShown& rename_shown) {
    return save_voucher(books, draft, voucher ? &*voucher : nullptr, new_ref, actor, rename_shown);
  }
  // Cancels the altered voucher (the caller asked first).
  engine::BooksResult<core::voucher::Voucher> cancel(engine::Books& books, const std::string& actor) const {
    return books.cancel_voucher(voucher->id, actor);
  }
};

}  // namespace ui::voucher
