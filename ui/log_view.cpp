#include "ui/log_view.hpp"

#include <cmath>

#include <QTextDocument>

namespace quelvar {

LogView::LogView(int lines, QWidget* parent) : QPlainTextEdit(parent), lines_(lines) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A word longer than the line (a long path) still breaks rather than running off.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setLineWidth(1);
    // Typing into the log would run into its next line; the log only shows what happened.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
}

QSize LogView::sizeHint() const {
    QSize hint = QPlainTextEdit::sizeHint();
    const QMargins margins = contentsMargins();
    const int document_margin = static_cast<int>(std::ceil(document()->documentMargin()));
    hint.setHeight(fontMetrics().lineSpacing() * lines_ + 2 * document_margin + margins.top() +
                   margins.bottom());
    return hint;
}

}  // namespace quelvar
