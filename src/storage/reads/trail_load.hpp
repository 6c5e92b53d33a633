#pragma once
// Loading of the reports on the file's own history and health: the audit
// trail of a period, the revisions of one voucher and the data verification.
// Each runs on a connection the caller holds, inside the caller's (report)
// transaction, only reads, and hands what it gathered to a builder of
// `engine::trail`.
//
//   // inside Store::report's transaction, after reading the company:
//   QV_TRY(model, trail_report(c, company.name, period.from, period.to));
//   QV_TRY(checks, data_checks(c, company));
//   QV_TRY(history, history_report(c, voucher_id));

#include <string_view>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/expected.hpp"
#include "core/ids.hpp"
#include "engine/report_model.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// The "Audit Trail" model of the changes whose local date (of the stored UTC
// time, in the machine's time zone) lies from `from` to `to` (both included; a
// reversed period matches nothing): every
// voucher revision (the voucher shown by its type and current number) and
// every audit-log row of the company, the masters and balance rebuilds,
// oldest first, each shown in local time. A revision whose stored changes do
// not decode is `Storage` "corrupt row: voucher {} revision {}: {}"; an
// unreadable audit before/after text is shown without its changes.
BooksResult<engine::reports::ReportModel> trail_report(Conn& c, std::string_view company_name, core::Date from,
                                                       core::Date to);

// The "Data Verification" model: the seven checks of the file, in order,
// each passing or failing with its short text. A problem a check looks for is
// a failing row, not an error; only failures in running the checks are errors.
BooksResult<engine::reports::ReportModel> data_checks(Conn& c, const core::company::Company& company);

// The "Voucher History" model of one voucher's revisions, oldest first;
// `NotFound` "voucher {id}" when there is no such voucher.
BooksResult<engine::reports::ReportModel> history_report(Conn& c, core::VoucherId voucher);

}  // namespace storage
