#pragma once
// The shared fixture of the e-invoice and e-way bill tests: amounts from
// text, a registered company in Maharashtra with its address, a registered
// buyer in Delhi, and the document or the problems of an outcome (a test
// failure when the outcome is the other one).
//
//   using namespace gst::einvoice::fixtures;
//   const core::json::Json doc = doc_of(einvoice(company(), invoice));
//   EXPECT_EQ(problems_of(einvoice(company(), bad)).size(), 1u);

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>

#include "core/company.hpp"
#include "core/decimal.hpp"
#include "core/json.hpp"
#include "core/tax_id.hpp"
#include "gst/compute.hpp"
#include "gst/einvoice.hpp"
#include "gst/returns.hpp"

namespace gst::einvoice::fixtures {

inline core::Decimal D(const char* s) { return core::Decimal::parse(s).value(); }
inline core::tax_id::StateCode state(uint8_t n) { return core::tax_id::StateCode::new_(n).value(); }

inline compute::Tax tax(const char* taxable, const char* cgst, const char* sgst, const char* igst) {
  return compute::Tax{D(taxable), D(cgst), D(sgst), D(igst)};
}

inline core::company::Company company() {
  auto c = core::company::Company::new_("Acme Traders", state(27), 2026);
  c.gstin = core::tax_id::Gstin::parse("27AAPFU0939F1ZV").value();
  c.address = "12 Market Road, Pune";
  c.pincode = "411001";
  return c;
}

inline returns::Party buyer() {
  returns::Party p;
  p.name = "Bharat Hardware";
  p.address = "4 Ring Road, Delhi";
  p.pincode = "110001";
  p.gstin = "07AABCB1234C1ZX";
  p.state = state(7);
  return p;
}

inline core::json::Json doc_of(const Outcome& out) {
  if (const auto* p = std::get_if<Problems>(&out)) {
    std::string all;
    for (const auto& s : *p) all += "\n  " + s;
    ADD_FAILURE() << "expected a document, got problems:" << all;
    return core::json::Json();
  }
  return std::get<core::json::Json>(out);
}

inline Problems problems_of(const Outcome& out) {
  if (const auto* p = std::get_if<Problems>(&out)) return *p;
  ADD_FAILURE() << "expected problems, got " << core::json::dump_compact(std::get<core::json::Json>(out));
  return {};
}

}  // namespace gst::einvoice::fixtures
