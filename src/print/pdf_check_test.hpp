#pragma once
// Test helpers for printed documents: a structural check of a PDF file made
// here (header, every object where the cross-reference table says it is,
// stream lengths, trailer), the pages read back (media box and the text and
// rule operators of each content stream), and the independent readers qpdf,
// pdftotext and pdftoppm run on the file in a temporary folder.
//
//   auto pdf = read_pdf(bytes);                 // the pages, or ADD_FAILURE with the problems
//   expect_readers_accept(bytes, "invoice");    // qpdf --check, pdftoppm renders every page
//   auto texts = page_texts(bytes, "invoice");  // pdftotext, one text per page
//
// With QV_PRINT_KEEP set to a folder the files given to the readers are kept
// there (to look at them or render pictures of them).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "storage/store_fixture_test.hpp"

namespace print::testing {

namespace fs = std::filesystem;

// One text-showing operator of a content stream.
struct TextOp {
  bool bold = false;
  float size = 0;
  float x = 0;
  float y = 0;       // from the top of the page, as the layouts give it
  std::string text;  // the string operand unescaped (encoded bytes)
};

// One rule of a content stream.
struct LineOp {
  float w = 0;
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // y from the top of the page
};

struct PageRead {
  float width = 0;
  float height = 0;
  std::string content;
  std::vector<TextOp> texts;
  std::vector<LineOp> lines;

  // The operators whose text is exactly `t`.
  std::vector<TextOp> find(std::string_view t) const {
    std::vector<TextOp> out;
    for (const auto& op : texts)
      if (op.text == t) out.push_back(op);
    return out;
  }
  bool has(std::string_view t) const { return !find(t).empty(); }
};

struct PdfRead {
  std::vector<PageRead> pages;
  std::string title;
};

inline std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    ++i;
    if (i < s.size() && s[i] >= '0' && s[i] <= '7') {
      int v = 0;
      for (int k = 0; k < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k, ++i) v = v * 8 + (s[i] - '0');
      --i;
      out += static_cast<char>(v);
    } else if (i < s.size()) {
      out += s[i];
    }
  }
  return out;
}

// The operators of one content stream (the writer's one-operator-a-line form).
inline void read_ops(PageRead& page) {
  static const std::regex text_re(R"(^BT /F([12]) (\S+) Tf (\S+) (\S+) Td \((.*)\) Tj ET$)");
  static const std::regex line_re(R"(^(\S+) w (\S+) (\S+) m (\S+) (\S+) l S$)");
  std::size_t start = 0;
  while (start < page.content.size()) {
    const auto nl = page.content.find('\n', start);
    const std::string line = page.content.substr(start, nl - start);
    start = nl == std::string::npos ? page.content.size() : nl + 1;
    std::smatch m;
    if (std::regex_match(line, m, text_re)) {
      page.texts.push_back(
          {m[1] == "2", std::stof(m[2]), std::stof(m[3]), page.height - std::stof(m[4]), unescape(m[5].str())});
    } else if (std::regex_match(line, m, line_re)) {
      page.lines.push_back({std::stof(m[1]), std::stof(m[2]), page.height - std::stof(m[3]), std::stof(m[4]),
                            page.height - std::stof(m[5])});
    } else {
      ADD_FAILURE() << "unexpected content line: " << line;
    }
  }
}

// Checks the file's structure and reads its pages; every problem is a test
// failure.
inline PdfRead read_pdf(const std::string& pdf) {
  PdfRead out;
  auto fail = [&](const std::string& why) {
    ADD_FAILURE() << why;
    return out;
  };
  if (pdf.rfind("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 0) != 0) return fail("bad header");
  const auto sx = pdf.rfind("startxref\n");
  if (sx == std::string::npos || !pdf.ends_with("\n%%EOF\n")) return fail("no startxref or %%EOF");
  const std::size_t xref = std::stoull(pdf.substr(sx + 10));
  if (pdf.compare(xref, 7, "xref\n0 ") != 0) return fail("startxref does not point at the xref table");
  const std::size_t size = std::stoull(pdf.substr(xref + 7));
  std::size_t pos = pdf.find('\n', xref + 7) + 1;
  if (pdf.compare(pos, 20, "0000000000 65535 f \n") != 0) return fail("bad free entry");
  pos += 20;
  std::vector<std::size_t> offsets;
  for (std::size_t i = 1; i < size; ++i, pos += 20) {
    const std::string entry = pdf.substr(pos, 20);
    if (entry.size() != 20 || entry.substr(10) != " 00000 n \n") return fail("bad xref entry " + entry);
    const std::size_t off = std::stoull(entry.substr(0, 10));
    const std::string head = std::to_string(i) + " 0 obj\n";
    if (pdf.compare(off, head.size(), head) != 0)
      return fail("xref offset of object " + std::to_string(i) + " is wrong");
    offsets.push_back(off);
  }
  if (pdf.compare(pos, 8, "trailer\n") != 0) return fail("no trailer after the xref table");
  const std::string trailer = "<< /Size " + std::to_string(size) + " /Root 1 0 R /Info 5 0 R >>";
  if (pdf.compare(pos + 8, trailer.size(), trailer) != 0) return fail("bad trailer");
  if (size < 6 || (size - 6) % 2 != 0) return fail("object count is not 5 + 2n");

  auto body = [&](std::size_t obj) {
    const std::size_t from = offsets[obj - 1] + std::to_string(obj).size() + 7;
    const std::size_t to = obj < offsets.size() ? offsets[obj] : xref;
    std::string b = pdf.substr(from, to - from);
    if (!b.ends_with("\nendobj\n")) ADD_FAILURE() << "object " << obj << " does not end in endobj";
    return b.substr(0, b.size() - 8);
  };
  const std::string info = body(5);
  if (info.rfind("<< /Producer (Quorvantis) /Title (", 0) == 0) out.title = info.substr(34, info.size() - 34 - 4);
  const std::size_t n = (size - 6) / 2;
  static const std::regex page_re(
      R"(^<< /Type /Page /Parent 2 0 R /MediaBox \[0 0 (\S+) (\S+)\] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents (\d+) 0 R >>$)");
  for (std::size_t i = 0; i < n; ++i) {
    PageRead page;
    std::smatch m;
    const std::string p = body(6 + 2 * i);
    if (!std::regex_match(p, m, page_re) || std::stoul(m[3]) != 7 + 2 * i) return fail("bad page object: " + p);
    page.width = std::stof(m[1]);
    page.height = std::stof(m[2]);
    const std::string s = body(7 + 2 * i);
    const auto len_end = s.find(" >>\nstream\n");
    if (s.rfind("<< /Length ", 0) != 0 || len_end == std::string::npos) return fail("bad stream object");
    const std::size_t len = std::stoull(s.substr(11, len_end - 11));
    const std::size_t data = len_end + 11;
    if (s.size() != data + len + 9 || s.substr(data + len) != "endstream") return fail("stream length is wrong");
    page.content = s.substr(data, len);
    read_ops(page);
    out.pages.push_back(std::move(page));
  }
  return out;
}

// Runs a command; gives its standard output, or nothing when it failed.
inline std::optional<std::string> run(const std::string& command) {
  FILE* f = ::popen((command + " 2>&1").c_str(), "r");
  if (!f) return std::nullopt;
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  const int status = ::pclose(f);
  if (status != 0) {
    ADD_FAILURE() << command << " failed (" << status << "):\n" << out;
    return std::nullopt;
  }
  return out;
}

// A folder of the test's own where the readers work on the file.
class ReaderDir {
 public:
  fs::path write(const std::string& pdf, std::string_view name) {
    const fs::path p = dir_.path() / (std::string(name) + ".pdf");
    storage::testing::write_file(p, pdf);
    if (const char* keep = std::getenv("QV_PRINT_KEEP"); keep && *keep) {
      fs::create_directories(keep);
      fs::copy_file(p, fs::path(keep) / p.filename(), fs::copy_options::overwrite_existing);
    }
    return p;
  }
  const fs::path& path() const { return dir_.path(); }

 private:
  storage::testing::TempDir dir_;
};

inline std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

// qpdf --check passes and pdftoppm renders every page (at a low resolution).
inline void expect_readers_accept(const std::string& pdf, std::string_view name, std::size_t pages) {
  ReaderDir dir;
  const fs::path file = dir.write(pdf, name);
  EXPECT_TRUE(run("qpdf --check " + quote(file)));
  EXPECT_TRUE(run("pdftoppm -r 20 -png " + quote(file) + " " + quote(dir.path() / "page")));
  std::size_t rendered = 0;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().extension() == ".png" && fs::file_size(e.path()) > 0) ++rendered;
  EXPECT_EQ(rendered, pages) << name;
}

// The text of every page as pdftotext gives it back (UTF-8).
inline std::vector<std::string> page_texts(const std::string& pdf, std::string_view name) {
  ReaderDir dir;
  const fs::path file = dir.write(pdf, name);
  auto text = run("pdftotext -layout -enc UTF-8 " + quote(file) + " -");
  std::vector<std::string> pages;
  if (!text) return pages;
  std::size_t start = 0;
  for (std::size_t ff; (ff = text->find('\f', start)) != std::string::npos; start = ff + 1)
    pages.push_back(text->substr(start, ff - start));
  return pages;
}

}  // namespace print::testing
