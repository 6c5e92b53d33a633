#pragma once
// The system's UTF-8 texts as the toolkit's strings.
//
//   label->setText(qs(ledger.name));

#include <string_view>

#include <QString>

namespace ui {

// `s` (UTF-8) as a QString.
inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace ui
