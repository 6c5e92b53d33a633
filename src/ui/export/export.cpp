/*
 * Turns a report model into files in a folder the caller names and sums up the outcome as one line
 * of text. An export asks the books for the portal document first, then writes CSV, JSON and XLSX
 * under one shared stem, then the portal file. A print renders PDF bytes, stores them and hands
 * the path to the desktop opener. File errors travel up as values carrying the path and the
 * system's text, and a failed step ends its sequence without removing earlier files.
 */
#include "ui/export/export.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>

#include "core/text.hpp"
#include "print/report_layout.hpp"
#include "storage/file/data_dir.hpp"

extern char** environ;

namespace ui::export_ {

std::string slug(std::string_view text) { return core::text::slug(text); }

std::string stamp_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The stamp is 15 characters for a four-digit year, such as "20260401-093000". strftime's count
  // leaves out the terminator, so the string gets exactly the stamp.
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return std::string(buf, n);
}

namespace {

Result<void> make_folder(const std::filesystem::path& folder) {
  const std::error_code ec = storage::create_private_folders(folder);
  if (ec) return std::unexpected(Error{core::text::lossy_utf8(folder.native()) + ": " + ec.message()});
  return {};
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  // The umask narrows 0666. O_CLOEXEC keeps the descriptor out of an opener spawned meanwhile.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(Error{core::text::lossy_utf8(path.native()) + ": " + std::strerror(errno)});
  std::size_t done = 0;
  // One write may take fewer bytes than asked, so the loop goes on from `done`. Empty input skips
  // it and leaves an empty file.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so the write's error is saved first.
      int err = errno;
      ::close(fd);
      return std::unexpected(Error{core::text::lossy_utf8(path.native()) + ": " + std::strerror(err)});
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so success is claimed only after it.
  if (::close(fd) != 0)
    return std::unexpected(Error{core::text::lossy_utf8(path.native()) + ": " + std::strerror(errno)});
  return {};
}

void open_with_desktop(const std::filesystem::path& path) {
  if (std::getenv("QUORVANTIS_NO_OPEN") != nullptr) return;
  // The path is one argv element of "xdg-open" looked up on PATH; no shell
  // ever sees it. The child keeps the program's own standard streams.
  std::string file = path.string();
  char opener[] = "xdg-open";
  char* argv[] = {opener, file.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns its error. Leaving here also keeps a pid of 0 from waitpid, where 0 means
  // any child of the process group.
  if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) return;
  // Not waited for here: a thread of its own reaps the opener when it ends.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }).detach();
}

}  // namespace

Result<std::filesystem::path> write_all(const engine::reports::ReportModel& model,
                                        const std::filesystem::path& folder) {
  if (auto made = make_folder(folder); !made) return std::unexpected(made.error());
  // The time is read once, so the three files share a stem even if the second changes between
  // writes.
  const std::filesystem::path base = folder / (slug(model.title) + "-" + stamp_now());
  std::filesystem::path csv = base;
  csv += ".csv";
  std::filesystem::path json = base;
  json += ".json";
  std::filesystem::path sheet = base;
  sheet += ".xlsx";
  if (auto w = write_file(csv, model.to_csv()); !w) return std::unexpected(w.error());
  if (auto w = write_file(json, core::json::dump_pretty(core::json::write(model))); !w)
    return std::unexpected(w.error());
  if (auto w = xlsx(model, sheet); !w) return std::unexpected(w.error());
  return csv;
}

namespace {

// A return is filed for one calendar month: its portal period ("fp") names
// the month of the to date, so a longer period would file the invoices of
// other months under it.
bool one_month(const engine::reports::Period& p) {
  // The year counts too: 1 December 2026 to 31 December 2027 has equal months but is refused.
  return p.from.year() == p.to.year() && p.from.month() == p.to.month();
}

}  // namespace

Message export_report(const engine::reports::ReportModel& model, const engine::reports::ReportRequest& request,
                      engine::Books& books, const std::filesystem::path& folder) {
  using Req = engine::reports::ReportRequest;
  // The books are asked first, so a portal file never describes other books
  // than the three files beside it.
  std::optional<engine::BooksResult<core::json::Json>> portal;
  std::string_view kind;
  bool not_one_month = false;
  if (const auto* g = std::get_if<Req::Gstr1>(&request.v)) {
    if (one_month(g->period)) portal = books.gstr1_json(g->period);
    else not_one_month = true;
    kind = "gstr1";
  } else if (const auto* g = std::get_if<Req::Gstr3b>(&request.v)) {
    if (one_month(g->period)) portal = books.gstr3b_json(g->period);
    else not_one_month = true;
    kind = "gstr3b";
  }
  auto csv = write_all(model, folder);
  if (!csv) return {"Export failed: " + csv.error().text, true};
  const std::string csv_text = core::text::lossy_utf8(csv->native());
  if (not_one_month)
    return {
        "Exported CSV, Excel and JSON to " + csv_text + " \u00b7 portal file not written: choose one month (Alt+F2)",
        false};
  // An empty `portal` now means a request of neither return kind, as the longer period was
  // answered above.
  if (!portal) return {"Exported CSV, Excel and JSON to " + csv_text, false};
  // The outer optional says whether the books were asked, the inner result whether they answered.
  // On a refusal the three files are already written and stay.
  if (!*portal) return {"Export failed: " + portal->error().text(), true};
  const std::filesystem::path file = csv->parent_path() / (std::string(kind) + "-portal-" + stamp_now() + ".json");
  if (auto w = write_file(file, core::json::dump_pretty(**portal)); !w)
    return {"Export failed: " + w.error().text, true};
  return {"Exported to " + csv_text + " \u00b7 portal JSON: " + core::text::lossy_utf8(file.native()), false};
}

Message print_report(const engine::reports::ReportModel& model, engine::Books& books,
                     const std::filesystem::path& folder) {
  auto company = books.company();
  const std::string name = company ? company->name : std::string();
  // write_pdf takes the bytes as a view; the rendered temporary lives until this statement ends.
  auto path = write_pdf(folder, model.title, print::render::report_pdf(model, name));
  if (!path) return {"Print failed: " + path.error().text, true};
  return {"Printed to " + core::text::lossy_utf8(path->native()), false};
}

Result<std::filesystem::path> write_pdf(const std::filesystem::path& folder, std::string_view title,
                                        std::string_view bytes) {
  if (auto made = make_folder(folder); !made) return std::unexpected(made.error());
  std::filesystem::path path = folder / (slug(title) + "-" + stamp_now() + ".pdf");
  if (auto written = write_file(path, bytes); !written) return std::unexpected(written.error());
  // The file is complete and closed before the opener starts reading it.
  open_with_desktop(path);
  return path;
}

}  // namespace ui::export_
