#pragma once
// A one-line label that never grows its layout: text too long for it ends in "…", and the
// whole text is its tool tip.

#include <QLabel>

namespace quelvar {

/// A label whose `text()` stays the whole text while it shows as much as fits.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    /// The text as shown at the current width: whole, or cut and ending in "…".
    QString shown_text() const;

    /// Narrow enough for any layout: the width comes from the layout, not from the text.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quelvar
