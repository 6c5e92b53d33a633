#include "remote/dispatch.hpp"

#include <malloc.h>

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/json.hpp"

namespace remote {

namespace {

using core::json::Json;
using engine::Books;
using engine::BooksResult;

Json to_json(const engine::DocumentOutcome& d) {
  Json j = Json::object();
  if (const auto* document = std::get_if<Json>(&d)) j["Ok"] = *document;
  else j["Err"] = core::json::write(std::get<std::vector<std::string>>(d));
  return j;
}

template <class T>
Json to_json(const T& v) {
  return core::json::write(v);
}

// The operation has already run when this is entered (its result is the
// argument), so only the encoding of the result is guarded here.
template <class T>
Outcome value(BooksResult<T> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  try {
    if constexpr (std::is_void_v<T>) return Json(nullptr);
    else return to_json(*r);
  } catch (const std::exception& e) {
    return std::unexpected(
        engine::BooksError::storage("encoding reply: " + core::json::without_exception_id(e.what())));
  }
}

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};

ReplyText reply_of(Outcome outcome) {
  ReplyText out;
  out.text = write_reply(outcome);
  if (!outcome) out.error = std::move(outcome.error());
  return out;
}

// The text of a list answer, written element by element into pieces of
// about a MiB and joined once whole, each piece freed as it is copied: the
// text is never copied as it grows, and is held about once at its peak.
constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr std::size_t kTrimEvery = std::size_t{2} << 20;

class ListText {
 public:
  ListText() { piece_ = "{\"Ok\":["; }
  void add(const std::string& element) {
    if (count_++ > 0) piece_ += ',';
    piece_ += element;
    if (piece_.size() >= kPiece) {
      size_ += piece_.size();
      pieces_.push_back(std::move(piece_));
      piece_ = std::string();
      piece_.reserve(kPiece + kPiece / 8);
      // The records already written (freed on the threads that made them,
      // in their own arenas) go back to the system as the text grows.
      if (size_ >= next_trim_) {
        ::malloc_trim(0);
        next_trim_ = size_ + kTrimEvery;
      }
    }
  }
  std::string done() {
    piece_ += "]}";
    std::string text;
    text.reserve(size_ + piece_.size());
    std::size_t next_trim = kTrimEvery;
    for (auto& piece : pieces_) {
      text += piece;
      piece = std::string();
      // The pieces already copied go back to the system as the text grows.
      if (text.size() >= next_trim) {
        ::malloc_trim(0);
        next_trim += kTrimEvery;
      }
    }
    text += piece_;
    return text;
  }

 private:
  std::vector<std::string> pieces_;
  std::string piece_;
  std::size_t size_ = 0;
  std::size_t count_ = 0;
  std::size_t next_trim_ = kTrimEvery;
};

ReplyText encoding_failed(const std::exception& e) {
  return reply_of(
      std::unexpected(engine::BooksError::storage("encoding reply: " + core::json::without_exception_id(e.what()))));
}

// The reply text of an operation's result. A list is written one element at
// a time, as nlohmann writes an array compactly ("[" elements "," "]"), each
// record released once written; anything else through its JSON value.
template <class T>
ReplyText reply_text(BooksResult<T> r) {
  if constexpr (IsList<T>::value) {
    if (!r) return reply_of(std::unexpected(std::move(r.error())));
    try {
      ListText text;
      for (auto& element : *r) {
        text.add(to_json(element).dump());
        [[maybe_unused]] const auto written = std::move(element);
      }
      return ReplyText{text.done(), std::nullopt};
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      return encoding_failed(e);
    }
  } else {
    return reply_of(value(std::move(r)));
  }
}

// The vouchers of a period written as the feed hands them out, so that
// neither the whole list nor its stored bodies are held beside the text.
// Memory running out is thrown once the feed has ended.
ReplyText fed_vouchers(const VoucherFeed& feed, const calls::VouchersBetween& c) {
  ListText text;
  std::optional<engine::BooksError> failed;
  bool out_of_memory = false;
  auto read = feed(c.from, c.to, [&](engine::Books::Voucher&& v) {
    try {
      text.add(to_json(v).dump());
      return true;
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    } catch (const std::exception& e) {
      failed = engine::BooksError::storage("encoding reply: " + core::json::without_exception_id(e.what()));
    }
    return false;
  });
  if (out_of_memory) throw std::bad_alloc();
  if (!read) return reply_of(std::unexpected(std::move(read.error())));
  if (failed) return reply_of(std::unexpected(std::move(*failed)));
  try {
    return ReplyText{text.done(), std::nullopt};
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return encoding_failed(e);
  }
}

// The operation's result: the record's method called with its arguments.
template <class R>
BooksResult<typename R::Result> result(Books& b, const R& record) {
  return std::apply([&](const auto&... args) { return (b.*R::kOperation)(args...); }, record.fields());
}

}  // namespace

Outcome dispatch(Books& books, const Call& call) {
  return std::visit([&](const auto& record) { return value(result(books, record)); }, call.v);
}

ReplyText dispatch_reply(Books& books, const Call& call, const VoucherFeed& feed) {
  return std::visit(
      [&](const auto& record) {
        if constexpr (std::is_same_v<std::decay_t<decltype(record)>, calls::VouchersBetween>)
          if (feed) return fed_vouchers(feed, record);
        return reply_text(result(books, record));
      },
      call.v);
}

}  // namespace remote
