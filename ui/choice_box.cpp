#include "ui/choice_box.hpp"

#include <QSignalBlocker>

namespace quelvar {

ChoiceBox::ChoiceBox(QWidget* parent) : QComboBox(parent) {
    // Every change of the current item made by the person (list, keys, wheel) becomes the
    // value; the changes made by set_items and show_value happen with signals blocked.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) value_ = itemText(index);
    });
}

void ChoiceBox::set_value(const QString& text) {
    value_ = text;
    show_value();
}

void ChoiceBox::set_items(const QStringList& items) {
    {
        const QSignalBlocker blocker(this);
        clear();
        addItems(items);
    }
    show_value();
}

void ChoiceBox::showPopup() {
    emit popupAboutToOpen();
    QComboBox::showPopup();
}

// A value that no item holds is shown as the placeholder of an unselected list, which
// keeps it visible without adding an item that is not there.
void ChoiceBox::show_value() {
    const QSignalBlocker blocker(this);
    const int index = findText(value_, Qt::MatchExactly | Qt::MatchCaseSensitive);
    setCurrentIndex(index);
    setPlaceholderText(index < 0 ? value_ : QString());
}

}  // namespace quelvar
