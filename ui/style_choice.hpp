#pragma once
// Which of Qt's widget styles the window uses.

#include <optional>

#include <QString>
#include <QStringList>

namespace quelvar {

/// The name of the style to apply among `offered` (case ignored), preferring the native
/// looks: "windowsvista" and "windows" on Windows, then "macos", then "Fusion"; nothing
/// when none of them is offered and the default style should stay.
std::optional<QString> choose_style_name(const QStringList& offered, bool on_windows);

}  // namespace quelvar
