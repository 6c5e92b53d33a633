#pragma once
// The conversion of a local company file whose derived objects are another
// build's form (storage::Opening), run on a thread of its own so that the
// window stays shown and answers while it runs. It is the one work of the
// desktop off the interface thread: the thread only converts, and what it
// tells reaches the interface thread as queued signals.
//
//   auto* c = new Conversion(opening, path, this);
//   connect(c, &Conversion::progressed, this, [](int percent) { ... }, Qt::QueuedConnection);
//   connect(c, &Conversion::ended, this, [c] { auto store = c->finish(); ... }, Qt::QueuedConnection);
//   c->start();

#include <QObject>

#include <filesystem>
#include <memory>
#include <thread>

#include "engine/books_error.hpp"
#include "storage/store.hpp"

namespace ui::workspace {

// "Bringing the company file up to date… N %", what the status line says
// while a conversion runs.
std::string converting_text(int percent);

class Conversion : public QObject {
  Q_OBJECT

 public:
  Conversion(std::shared_ptr<storage::Opening> opening, std::filesystem::path path, QObject* parent = nullptr);
  // Stops a conversion still running (its file stays as it was) and waits
  // for its thread.
  ~Conversion() override;
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // Starts the thread (without one the conversion runs here and now).
  void start();

  const std::filesystem::path& path() const { return path_; }
  // The last share told, as the interface thread has received it (0 before any).
  int percent() const { return percent_; }

  // Once `ended` was received: the store of the converted file, or why the
  // file could not be converted or opened.
  engine::BooksResult<std::shared_ptr<storage::Store>> finish();

 signals:
  // From the conversion's thread; connect them queued.
  void progressed(int percent);
  void ended();

 private:
  void run();

  std::shared_ptr<storage::Opening> opening_;
  std::filesystem::path path_;
  std::thread thread_;
  engine::BooksResult<void> converted_;  // written by the thread before `ended`
  int percent_ = 0;                      // the interface thread's
};

}  // namespace ui::workspace
