#pragma once
// Texts across the Qt boundary: Qt's QString on one side, UTF-8 std::string on the other.

#include <string>
#include <string_view>

#include <QString>

namespace quelvar {

/// `text` (UTF-8) as a QString.
inline QString qt_text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// `text` as UTF-8.
inline std::string std_text(const QString& text) {
    return text.toStdString();
}

}  // namespace quelvar
