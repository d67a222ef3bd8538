#pragma once
// A one-line label that never grows its layout: text too long for it ends in "…", and the
// whole text is its tool tip when it is cut (or always, when asked).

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

    /// Makes the whole text the tool tip even when it is shown whole.
    void set_whole_text_tip(bool always) { whole_text_tip_ = always; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool whole_text_tip_ = false;
};

}  // namespace quelvar
