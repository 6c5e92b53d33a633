/*
 * Writes an open bill as a JSON object and reads it back. A required key that is missing or
 * malformed ends the reading with an error, so no partly filled bill is returned.
 */
#include "engine/open_bill.hpp"

#include "core/expected.hpp"

namespace engine {

namespace json = core::json;

json::Json encode(const OpenBill& b) {
  json::Json o = json::Json::object();
  o["name"] = b.name;
  o["date"] = json::write(b.date);
  o["due"] = json::write(b.due);
  o["pending"] = json::write(b.pending);
  return o;
}

json::Result<OpenBill> decode(const json::Json& j, json::As<OpenBill>) {
  QV_TRY(o, json::Object::of(j, "struct OpenBill"));
  QV_TRY(name, o.req<std::string>("name"));
  QV_TRY(date, o.req<core::Date>("date"));
  QV_TRY(due, o.opt<core::Date>("due"));
  QV_TRY(pending, o.req<core::Decimal>("pending"));
  return OpenBill{std::move(name), date, due, pending};
}

}  // namespace engine
