#pragma once
// Which report is wanted: built by the report view, taken by the books store's
// `report` operation, and carried as JSON by the remote protocol.
//
//   ReportRequest r = ReportRequest::TrialBalance{Period{from, to}, false};
//   if (auto* tb = std::get_if<ReportRequest::TrialBalance>(&r.v)) ...

#include <type_traits>
#include <utility>
#include <variant>

#include "core/date.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"

namespace engine::reports {

// A run of days; both `from` and `to` belong to it. The store refuses a
// request whose period starts after it ends.
struct Period {
  core::Date from;
  core::Date to;
  friend bool operator==(const Period&, const Period&) = default;
};

struct ReportRequest {
  // `detailed` expands a statement's groups into sub-groups and ledgers.
  struct TrialBalance {
    Period period;
    bool detailed = false;
    friend bool operator==(const TrialBalance&, const TrialBalance&) = default;
  };
  struct GroupSummary {
    core::GroupId group;
    Period period;
    friend bool operator==(const GroupSummary&, const GroupSummary&) = default;
  };
  struct LedgerAccount {
    core::LedgerId ledger;
    Period period;
    friend bool operator==(const LedgerAccount&, const LedgerAccount&) = default;
  };
  struct DayBook {
    Period period;
    friend bool operator==(const DayBook&, const DayBook&) = default;
  };
  struct ProfitLoss {
    Period period;
    bool detailed = false;
    friend bool operator==(const ProfitLoss&, const ProfitLoss&) = default;
  };
  struct BalanceSheet {
    Period period;
    bool detailed = false;
    friend bool operator==(const BalanceSheet&, const BalanceSheet&) = default;
  };
  // Receivables when `receivable`, else payables.
  struct Outstanding {
    bool receivable = true;
    core::Date as_of;
    friend bool operator==(const Outstanding&, const Outstanding&) = default;
  };
  struct StockSummary {
    Period period;
    friend bool operator==(const StockSummary&, const StockSummary&) = default;
  };
  struct StockItem {
    core::StockItemId item;
    Period period;
    friend bool operator==(const StockItem&, const StockItem&) = default;
  };
  struct Godowns {
    core::Date as_of;
    friend bool operator==(const Godowns&, const Godowns&) = default;
  };
  struct Gstr1 {
    Period period;
    friend bool operator==(const Gstr1&, const Gstr1&) = default;
  };
  struct Gstr3b {
    Period period;
    friend bool operator==(const Gstr3b&, const Gstr3b&) = default;
  };
  struct CashFlow {
    Period period;
    friend bool operator==(const CashFlow&, const CashFlow&) = default;
  };
  struct FundsFlow {
    Period period;
    friend bool operator==(const FundsFlow&, const FundsFlow&) = default;
  };
  struct Ratios {
    Period period;
    friend bool operator==(const Ratios&, const Ratios&) = default;
  };
  struct AuditTrail {
    Period period;
    friend bool operator==(const AuditTrail&, const AuditTrail&) = default;
  };
  struct VoucherHistory {
    core::VoucherId voucher;
    friend bool operator==(const VoucherHistory&, const VoucherHistory&) = default;
  };
  struct DataCheck {
    friend bool operator==(const DataCheck&, const DataCheck&) = default;
  };

  // The 18 kinds in variant-index order (0 TrialBalance ... 17 DataCheck).
  using Variant = std::variant<TrialBalance, GroupSummary, LedgerAccount, DayBook, ProfitLoss, BalanceSheet,
                               Outstanding, StockSummary, StockItem, Godowns, Gstr1, Gstr3b, CashFlow, FundsFlow,
                               Ratios, AuditTrail, VoucherHistory, DataCheck>;

  Variant v;

  // Any kind converts to a request.
  template <class K>
    requires std::is_constructible_v<Variant, K&&> && (!std::is_same_v<std::remove_cvref_t<K>, ReportRequest>)
  ReportRequest(K&& kind) : v(std::forward<K>(kind)) {}

  friend bool operator==(const ReportRequest&, const ReportRequest&) = default;
};

// JSON forms:
//   Period        {"from": "2025-04-01", "to": "2026-03-31"}
//   ReportRequest "DataCheck", or a one-key object whose key is the kind's name
//                 and whose value holds the kind's parameters in order:
//                 {"TrialBalance": {"period": {...}, "detailed": false}},
//                 {"Outstanding": {"receivable": true, "as_of": "2026-03-31"}},
//                 {"VoucherHistory": {"voucher": 42}}
// Readers take keys in any order, ignore unknown keys, need every parameter,
// match kind names exactly and take "DataCheck" as the bare string (or as
// {"DataCheck": null}).
core::json::Json encode(const Period& p);
core::json::Result<Period> decode(const core::json::Json& j, core::json::As<Period>);
core::json::Json encode(const ReportRequest& r);
core::json::Result<ReportRequest> decode(const core::json::Json& j, core::json::As<ReportRequest>);

}  // namespace engine::reports
