#pragma once
// The e-documents of a saved invoice: the e-invoice and the e-way bill JSON
// that the books build (`Books::einvoice`, `Books::ewaybill`), written as
// pretty-printed JSON into the exports folder as "einvoice-{stem}.json" and
// "ewaybill-{stem}.json", and the "E-way Bill" dialog that asks for the
// transport details. The item entry screen opens the dialog and shows the
// outcomes; what is built here needs no widget.
//
// The stem names the voucher type, the number and the voucher id
// ("sales-s-1-42"), so no two vouchers share a file: Credit Note 1 and Sales 1
// write two files, and exporting one voucher again replaces only its own.
//
//   auto fields = ewaybill_fields();   // mode, distance, vehicle (Road only), transporter
//   OnSubmit submit = ewaybill_submit(books, exports, id, document_stem("Sales", "S/1", id));
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ids.hpp"
#include "core/json.hpp"
#include "engine/books.hpp"
#include "ui/forms/field.hpp"

namespace ui::items {

inline constexpr std::string_view kNotSavedInvoice =
    "open a saved invoice (alter it from the Day Book or register) to export it";

// The file-name stem of a voucher's e-documents: the voucher type's name and
// the number, each through `file_stem` and lower-cased, and the voucher id,
// joined by "-" ("Credit Note", "CN/1", 7 -> "credit-note-cn-1-7").
std::string document_stem(std::string_view type_name, std::string_view number, core::VoucherId id);

// The dialog's four fields: "mode", "distance", "vehicle" (shown while the
// mode is exactly "Road"), "transporter".
std::vector<Field> ewaybill_fields();

// The dialog's submit: reads the transport, asks the books for the e-way bill
// and writes it; answers "e-way bill JSON written to {} (upload to the EWB
// portal)" or the field or general error.
OnSubmit ewaybill_submit(std::shared_ptr<engine::Books> books, std::filesystem::path exports, core::VoucherId id,
                         std::string stem);

// A whole number of kilometres: digits, optionally led by one "+", at most
// 4294967295, blanks trimmed.
std::optional<uint32_t> whole_km(std::string_view text);

// Makes `folder` with its parents and writes `doc` pretty-printed (no newline
// after the closing bracket) as `name` in it, replacing an older file;
// answers the file's path or the operating system's error text.
std::expected<std::filesystem::path, std::string> write_document(const std::filesystem::path& folder,
                                                                 std::string_view name, const core::json::Json& doc);

}  // namespace ui::items
