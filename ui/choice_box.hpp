#pragma once
// A read-only drop-down list whose chosen value lives apart from its list of items.

#include <QComboBox>
#include <QString>
#include <QStringList>

namespace quelvar {

/// A read-only drop-down list that keeps its chosen value when its items are replaced, and
/// announces that its list is about to open.
class ChoiceBox : public QComboBox {
    Q_OBJECT

public:
    explicit ChoiceBox(QWidget* parent = nullptr);

    /// The chosen text: the item picked last, or the text given to `set_value`.
    QString value() const { return value_; }

    /// Makes `text` the chosen value and shows it, selecting its item when the list has one.
    void set_value(const QString& text);

    /// Replaces the items; the chosen value stays, shown even when no item holds it.
    void set_items(const QStringList& items);

    /// Announces `popupAboutToOpen`, then opens the list.
    void showPopup() override;

signals:
    /// Sent just before the list opens, so that its items can be refreshed first.
    void popupAboutToOpen();

private:
    void show_value();

    QString value_;
};

}  // namespace quelvar
