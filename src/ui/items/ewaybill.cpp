/*
 * Turns a saved invoice into a JSON file on disk, either directly for the e-invoice or through a
 * transport form for the e-way bill. Both routes start from the voucher the screen holds as saved,
 * ask the books for the document by voucher id, and get back an error, a list of problems or the
 * JSON. Only the JSON reaches `write_document`. The free functions know nothing of the screen: the
 * submit closure carries all it needs, and the form hands its result back as an event. The
 * screen's methods then set `notice_` on success; the e-invoice route reports its failures through
 * `fail`.
 */
#include "ui/items/ewaybill.hpp"

#include <QLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/text.hpp"
#include "storage/file/data_dir.hpp"
#include "ui/forms/master_form.hpp"
#include "ui/items/item_entry.hpp"

namespace ui::items {

namespace {

// The separator goes before every problem but the first, so "a" and "b" give "a; b" and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& problems) {
  std::string out;
  for (const auto& p : problems) out += (out.empty() ? "" : "; ") + p;
  return out;
}

}  // namespace

// Each character that is not an ASCII letter or digit becomes one "-", so a slash in a number
// cannot turn into a folder level: "S/1" gives "S-1".
std::string file_stem(std::string_view number) {
  std::string out;
  for (std::size_t i = 0; i < number.size();) {
    const auto c = static_cast<unsigned char>(number[i]);
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    out += alnum ? static_cast<char>(c) : '-';
    // The lead byte of a UTF-8 sequence gives its length, so a two-byte letter yields one "-" and
    // not two. The `min` below stops a sequence cut off at the end of the text from stepping past
    // it.
    std::size_t len = 1;
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    i += std::min(len, number.size() - i);
  }
  return out;
}

// The id is what keeps names apart, since `file_stem` maps different numbers to one text: "S/1"
// and "S-1" both become "s-1".
std::string document_stem(std::string_view type_name, std::string_view number, core::VoucherId id) {
  return core::text::ascii_lower(file_stem(type_name)) + "-" + core::text::ascii_lower(file_stem(number)) + "-" +
         std::to_string(id.value());
}

// The keys are the contract with `ewaybill_submit`, which looks the values up by them, and the
// mode names are compared there letter for letter. Change either in both places.
std::vector<Field> ewaybill_fields() {
  auto modes =
      std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"Road", "Rail", "Air", "Ship"});
  return {
      Field{.key = "mode", .label = "Mode of transport", .kind = Kind::Choice{modes}, .value = "Road"},
      Field{.key = "distance", .label = "Approximate distance (km)"},
      Field{.key = "vehicle", .label = "Vehicle number"}.when(
          [](const Shown& shown) { return shown("mode") == "Road"; }),
      Field{.key = "transporter", .label = "Transporter ID (GSTIN, optional)"},
  };
}

// Signs other than one leading "+", decimal points and inner blanks are refused: " +120 " gives
// 120, while "1.5", "-3" and "+ 5" give none.
std::optional<uint32_t> whole_km(std::string_view text) {
  std::string_view t = core::text::trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    // Testing after every digit keeps `n` within 32 bits before the next multiplication by ten, so
    // the 64-bit sum cannot wrap however long the text is.
    if (n > 4294967295ULL) return std::nullopt;
  }
  return static_cast<uint32_t>(n);
}

std::expected<std::filesystem::path, std::string> write_document(const std::filesystem::path& folder,
                                                                 std::string_view name, const core::json::Json& doc) {
  const std::error_code ec = storage::create_private_folders(folder);
  if (ec) return std::unexpected(ec.message());
  const std::filesystem::path path = folder / std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(std::string(std::strerror(errno)));
  out << core::json::dump_pretty(doc);
  // Closing flushes the buffer, so a full disk may show up only here; the stream is therefore
  // tested again afterwards. `errno` can still be 0 when a stream fails, and then EIO supplies the
  // text.
  out.close();
  if (!out) return std::unexpected(std::string(std::strerror(errno ? errno : EIO)));
  return path;
}

// The closure owns its copies of the books pointer, folder and stem, because it runs when the form
// is submitted, after this call has returned.
OnSubmit ewaybill_submit(std::shared_ptr<engine::Books> books, std::filesystem::path exports, core::VoucherId id,
                         std::string stem) {
  return [books = std::move(books), exports = std::move(exports), id,
          stem = std::move(stem)](const Submission& pairs) -> SubmitResult {
    using core::taxes::TransportMode;
    core::taxes::Transport transport;
    const std::string_view mode = core::text::trim(submitted(pairs, "mode"));
    // Any text other than the three compared here, an empty one included, counts as Road.
    transport.mode = mode == "Rail"   ? TransportMode::Rail
                     : mode == "Air"  ? TransportMode::Air
                     : mode == "Ship" ? TransportMode::Ship
                                      : TransportMode::Road;
    auto km = whole_km(submitted(pairs, "distance"));
    if (!km) return std::unexpected(SubmitError{"enter whole kilometres", "distance"});
    transport.distance_km = *km;
    // For the other modes the vehicle is left unset, so a number typed before the mode was changed
    // is not passed on.
    if (transport.mode == TransportMode::Road)
      transport.vehicle_no = std::string(core::text::trim(submitted(pairs, "vehicle")));
    transport.transporter_id = std::string(core::text::trim(submitted(pairs, "transporter")));
    auto outcome = books->ewaybill(id, transport);
    if (!outcome) return std::unexpected(SubmitError::from(outcome.error()));
    // Alternative 1 is the list of problems. It must be handled before `std::get<0>` below, which
    // would throw on it. The problems belong to no single field, so the error names none, unlike
    // the distance error above.
    if (const auto* problems = std::get_if<1>(&*outcome))
      return std::unexpected(SubmitError{joined(*problems), std::nullopt});
    auto written = write_document(exports, "ewaybill-" + stem + ".json", std::get<0>(*outcome));
    if (!written) return std::unexpected(SubmitError{written.error(), std::nullopt});
    return Saved{SavedKind::Message{"e-way bill JSON written to " + written->string() + " (upload to the EWB portal)"}};
  };
}

// ---- the screen's side --------------------------------------------------------

std::optional<std::pair<core::VoucherId, std::string>> ItemEntry::saved_invoice() {
  // On refusal the message is already set through `fail`, so callers just return. The id and
  // number come from the held voucher and not from the cells.
  if (!held_.voucher || !is_invoice(kind())) {
    fail(std::string(kNotSavedInvoice));
    return std::nullopt;
  }
  const core::voucher::Voucher& saved = *held_.voucher;
  return std::pair{saved.id, document_stem(setup_.voucher_type.name, saved.number, saved.id)};
}

void ItemEntry::export_einvoice() {
  auto invoice = saved_invoice();
  if (!invoice) return;
  auto outcome = setup_.books->einvoice(invoice->first);
  if (!outcome) return fail(outcome.error().text());
  if (const auto* problems = std::get_if<1>(&*outcome)) return fail("e-invoice not ready: " + joined(*problems));
  // Without a configured folder the relative path "exports" is used, which resolves against the
  // process's working directory.
  const std::filesystem::path folder = setup_.exports.value_or(std::filesystem::path("exports"));
  auto written = write_document(folder, "einvoice-" + invoice->second + ".json", std::get<0>(*outcome));
  if (!written) return fail(written.error());
  error_.reset();
  notice_ = "e-invoice JSON written to " + written->string() + " (upload to the IRP)";
  refresh();
}

void ItemEntry::open_ewaybill() {
  auto invoice = saved_invoice();
  if (!invoice) return;
  // A form that is still open is replaced. `deleteLater` postpones its destruction to the event
  // loop, so code of that form still on the call stack can finish.
  if (ewaybill_) {
    layout()->removeWidget(ewaybill_);
    ewaybill_->hide();
    ewaybill_->deleteLater();
  }
  const std::filesystem::path folder = setup_.exports.value_or(std::filesystem::path("exports"));
  auto* form = new MasterForm("E-way Bill", ewaybill_fields(),
                              ewaybill_submit(setup_.books, folder, invoice->first, invoice->second), this);
  form->setObjectName("ewaybill_form");
  ewaybill_ = form;
  layout()->addWidget(form);
  connect(form, &MasterForm::form_event, this, [this](const FormEvent& e) { on_ewaybill_event(e); });
  refresh();
  focus_current();
}

// Every event of the form closes it. Only a saved message changes `notice_` and clears the error;
// after any other event both stay as they were.
void ItemEntry::on_ewaybill_event(const FormEvent& event) {
  std::optional<std::string> confirmation;
  if (const Saved* saved = event.saved())
    if (const auto* m = std::get_if<SavedKind::Message>(saved)) confirmation = m->text;
  // The text is taken out of the event before this call, which starts the removal of the form. It
  // also empties `ewaybill_`, without which `focus_current` would keep sending the focus to the
  // form.
  close_subforms();
  if (confirmation) {
    error_.reset();
    notice_ = std::move(*confirmation);
  }
  refresh();
  focus_current();
}

}  // namespace ui::items
