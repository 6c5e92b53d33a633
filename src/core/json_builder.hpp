#pragma once
// The strict document builder behind `core::json::parse`: the handler of the
// parser's events that builds the document, refusing a repeated key in any
// object ("duplicate field `k`") and a container deeper than kMaxDepth, and
// giving the parser's own faults without their "[json.exception...] " prefix.
//
// The parser is iterative and the builder keeps its own stack of open
// containers (frames), so nothing recurses on the depth of the input.
//
// A reader that must act on a document while it is being built (note a value,
// consume a list element by element) derives from the builder (CRTP) and hides
// the hooks it needs; the defaults do nothing:
//     class MyBuilder : public core::json::StrictBuilder<MyBuilder, MyFrame> {
//       friend StrictBuilder;
//       void before_open(MyFrame& frame, bool is_object) { ... }
//       void closed() { ... }
//     };
//     MyBuilder b;
//     core::json::Result<core::json::Json> doc = core::json::build(b, text);
// `FrameData` is kept with each open frame for the derived builder's own use.
// A derived builder may also hide an event (`string`, say) and call the
// builder's own afterwards. It may pass over values it does not need, which
// are then checked for syntax by the parser but never built: a member of an
// object whose key its `skips_member` hook names (the key is then not kept
// for the repeated-key check either), or the rest of the innermost open
// container after `skip_rest()`.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace core::json {

struct NoFrameData {};

template <class Derived, class FrameData = NoFrameData>
class StrictBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return passed_over() || put(Json(nullptr)); }
  bool boolean(bool v) { return passed_over() || put(Json(v)); }
  bool number_integer(number_integer_t v) { return passed_over() || put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return passed_over() || put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return passed_over() || put(Json(v)); }
  bool string(string_t& v) { return passed_over() || put(Json(std::move(v))); }
  bool binary(binary_t& v) { return passed_over() || put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return opening(true); }
  bool start_array(std::size_t) { return opening(false); }

  bool key(string_t& k) {
    if (skipping_ > 0) return true;
    if (self().skips_member(k)) {
      skip_next_ = true;
      return true;
    }
    Frame& f = stack_.back();
    if (!f.keys->insert(k).second) {
      error_ = "duplicate field `" + k + "`";
      return false;
    }
    f.pending_key = std::move(k);
    return true;
  }

  bool end_object() { return close_passed_over() || close(); }
  bool end_array() { return close_passed_over() || close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = strip_id(ex.what());
    return false;
  }

  const std::string& error() const { return error_; }
  Json take() { return std::move(root_); }

 protected:
  struct Frame {
    Json* value;
    std::unique_ptr<std::unordered_set<std::string>> keys;  // objects only
    std::string pending_key;
    [[no_unique_address]] FrameData data;
  };

  // The hooks. Before a scalar goes into the open container (or is the root).
  void before_scalar() {}
  // Before a container opens, with the new frame's data; the open frames (the
  // parent's pending key too) are as they were before the event.
  void before_open(FrameData&, bool /*is_object*/) {}
  // After a container closed and its frame was dropped: the closed value is
  // the last element or member of the now innermost container.
  void closed() {}
  // Whether the value of the member `key` of the innermost open object is
  // passed over.
  bool skips_member(const std::string& /*key*/) { return false; }

  // Whether the event now arriving is inside a value passed over.
  bool passing_over() const { return skipping_ > 0 || skip_next_; }

  // The rest of the innermost open container is passed over; its close is
  // seen as usual.
  void skip_rest() {
    skipping_ = 1;
    skipping_rest_ = true;
  }

  // Pointers into root_ stay valid: a container is only appended to while it
  // is the innermost open one, and an ordered object or array only moves its
  // elements when it grows, which happens only to the innermost container.
  std::vector<Frame> stack_;

 private:
  Derived& self() { return static_cast<Derived&>(*this); }

  // A scalar passed over: inside a skipped value, or the skipped value itself.
  bool passed_over() {
    if (skipping_ > 0) return true;
    return std::exchange(skip_next_, false);
  }
  bool opening(bool is_object) {
    if (skipping_ == 0 && !skip_next_) return open(is_object ? Json::object() : Json::array(), is_object);
    if (stack_.size() + skipping_ >= static_cast<std::size_t>(kMaxDepth)) {
      error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    skip_next_ = false;
    ++skipping_;
    return true;
  }
  // True when the close belongs to a value passed over.
  bool close_passed_over() {
    if (skipping_ == 0) return false;
    if (--skipping_ > 0) return true;
    if (!skipping_rest_) return true;
    skipping_rest_ = false;
    return false;
  }

  // The slot where the next value goes: the root, the end of the open array,
  // or the open object's pending key.
  Json* slot() {
    if (stack_.empty()) return &root_;
    Frame& f = stack_.back();
    if (f.value->is_array()) {
      f.value->push_back(Json());
      return &f.value->back();
    }
    // The key was checked unique against the frame's set, so append it
    // directly: the ordered map's own insertion searches linearly, which
    // would make a large object quadratic.
    auto& members = static_cast<Json::object_t::Container&>(*f.value->template get_ptr<Json::object_t*>());
    members.emplace_back(std::move(f.pending_key), Json());
    return &members.back().second;
  }

  bool put(Json&& v) {
    self().before_scalar();
    *slot() = std::move(v);
    return true;
  }

  bool open(Json&& container, bool is_object) {
    if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) {
      error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    FrameData data{};
    self().before_open(data, is_object);
    Json* at = slot();
    *at = std::move(container);
    Frame f{at, nullptr, {}, std::move(data)};
    if (is_object) f.keys = std::make_unique<std::unordered_set<std::string>>();
    stack_.push_back(std::move(f));
    return true;
  }

  bool close() {
    stack_.pop_back();
    self().closed();
    return true;
  }

  // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ...".
  static std::string strip_id(std::string_view what) {
    if (!what.empty() && what.front() == '[') {
      auto end = what.find("] ");
      if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::string(what);
  }

  Json root_;
  std::string error_;
  // Inside a value passed over, the depth within it (with skip_rest, the
  // depth within the container whose rest is passed over).
  std::size_t skipping_ = 0;
  bool skipping_rest_ = false;
  bool skip_next_ = false;  // the next value is passed over
};

// Parses `text` through `builder` (strict syntax, no comments) and gives the
// document built, or the first fault: the builder's own, else the parser's.
template <class Builder>
Result<Json> build(Builder& builder, std::string_view text) {
  // The parser takes a NUL byte for the end of the text and would accept
  // whatever follows it; a NUL is refused wherever it is, at its place.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    const std::string_view before = text.substr(0, nul);
    const auto last_newline = before.rfind('\n');
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t column = last_newline == std::string_view::npos ? nul + 1 : nul - last_newline;
    return fail("parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
                ": syntax error - a NUL byte is not allowed in JSON text");
  }
  try {
    bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                              /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    return builder.take();
  } catch (const std::exception& e) {
    return fail(std::string("invalid JSON: ") + e.what());
  } catch (...) {
    return fail("invalid JSON");
  }
}

}  // namespace core::json
