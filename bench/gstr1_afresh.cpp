// quorvantis-gstr1-afresh: GSTR-1 built afresh on an existing company file,
// timed in the store (no window). Each round empties the file's kept GSTR-1
// months (gstr1_parts), opens the store afresh (untimed) and times the first
// GSTR-1 of the period; the median and the fastest of the rounds are printed,
// and the report's CSV is written to `csv` when given, to compare the rows
// of two builds byte by byte. The file is changed only in its kept months.
//
//   quorvantis-gstr1-afresh FILE FROM TO [ROUNDS] [CSV]
//   quorvantis-gstr1-afresh desk/data/companies/distributor.ledger 2026-04-01 2026-12-16 7 /tmp/year.csv

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/date.hpp"
#include "engine/report_request.hpp"
#include "storage/sql/sqlite.hpp"
#include "storage/store.hpp"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FILE FROM TO [ROUNDS] [CSV]\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  const auto from = core::Date::parse_iso(argv[2]);
  const auto to = core::Date::parse_iso(argv[3]);
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  if (!from || !to || rounds < 1) {
    std::fprintf(stderr, "bad dates or rounds\n");
    return 2;
  }
  const engine::reports::ReportRequest request{engine::reports::ReportRequest::Gstr1{{*from, *to}}};
  std::vector<double> ms;
  std::string csv;
  for (int i = 0; i < rounds; ++i) {
    {
      auto db = storage::sql::Db::open(file, storage::sql::OpenMode::ReadWrite);
      if (!db || !db->exec("DELETE FROM gstr1_parts")) {
        std::fprintf(stderr, "cannot empty gstr1_parts of %s\n", file.c_str());
        return 1;
      }
    }
    auto store = storage::Store::open_existing(file, std::nullopt);
    if (!store) {
      std::fprintf(stderr, "cannot open %s: %s\n", file.c_str(), store.error().text().c_str());
      return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    auto m = (*store)->report(request);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!m) {
      std::fprintf(stderr, "GSTR-1 failed: %s\n", m.error().text().c_str());
      return 1;
    }
    if (i == 0) csv = m->to_csv();
  }
  std::vector<double> sorted = ms;
  std::ranges::sort(sorted);
  std::printf("GSTR-1 %s to %s, months built afresh: median %.1f ms, fastest %.1f ms (%d rounds:", argv[2], argv[3],
              sorted[sorted.size() / 2], sorted.front(), rounds);
  for (double t : ms) std::printf(" %.1f", t);
  std::printf(")\n");
  if (argc > 5) std::ofstream(argv[5], std::ios::binary) << csv;
  return 0;
}
