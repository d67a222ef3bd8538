#include "ui/elided_label.hpp"

#include <QPainter>
#include <QStyle>

namespace quelvar {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString ElidedLabel::shown_text() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
    const QString shown = shown_text();
    // The tool tip follows what the label shows: the whole text exactly when it is cut.
    const QString tip = whole_text_tip_ || shown != text() ? text() : QString();
    if (toolTip() != tip) setToolTip(tip);
    QPainter painter(this);
    style()->drawItemText(
        &painter, contentsRect(),
        static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment()).toInt()),
        palette(), isEnabled(), shown, foregroundRole());
}

}  // namespace quelvar
