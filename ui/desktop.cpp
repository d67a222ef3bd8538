/*
 * Answers the window's questions with Qt's own dialogs and message boxes, and hands paths and
 * programs to the platform. The dialogs are modal: each call returns once the person has answered,
 * and cancelling comes back as an ordinary value (empty text, false or -1), not as an error. The
 * object keeps no state between calls.
 */
#include "ui/desktop.hpp"

#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include "ui/desktop_platform.hpp"

namespace quelvar {
namespace {

class SystemDesktop final : public Desktop {
public:
    QString pick_folder(QWidget* parent, const QString& title) override {
        return QFileDialog::getExistingDirectory(parent, title);
    }

    QString pick_save_file(QWidget* parent, const QString& title, const QString& default_suffix,
                           const QStringList& filters, const QString& proposed_name) override {
        // The static helper cannot add a default suffix, so the dialog is set up by hand; the
        // question before replacing a file is on by default and stays on.
        QFileDialog dialog(parent, title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(default_suffix);
        dialog.setNameFilters(filters);
        dialog.selectFile(proposed_name);
        if (dialog.exec() != QDialog::Accepted) return {};
        // value(0) yields empty text where indexing an empty list would be invalid.
        return dialog.selectedFiles().value(0);
    }

    QString pick_open_file(QWidget* parent, const QString& title,
                           const QStringList& filters) override {
        // Qt takes the filters as one string split at ";;": "A (*.a)" and "B (*.b)" become "A
        // (*.a);;B (*.b)".
        return QFileDialog::getOpenFileName(parent, title, QString(), filters.join(";;"));
    }

    void show_message(QWidget* parent, MessageKind kind, const QString& title,
                      const QString& text) override {
        if (kind == MessageKind::error) {
            QMessageBox::critical(parent, title, text);
        } else {
            QMessageBox::information(parent, title, text);
        }
    }

    bool confirm(QWidget* parent, const QString& title, const QString& text) override {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                        parent);
        box.setDefaultButton(QMessageBox::Cancel);
        // Esc or closing the box counts as Cancel, the box's escape button, so only an explicit OK
        // gives true.
        return box.exec() == QMessageBox::Ok;
    }

    // The buttons are collected in the order of the choices, so a button's position is the index
    // to return. For two choices, clicking the second gives 1; Cancel is not in the collected
    // list, so indexOf gives -1.
    int choose(QWidget* parent, const QString& title, const QString& text,
               const QStringList& choices) override {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Cancel, parent);
        QList<QAbstractButton*> buttons;
        for (const QString& choice : choices) {
            buttons.push_back(box.addButton(choice, QMessageBox::AcceptRole));
        }
        // front() needs a non-empty list; without choices the box has just Cancel.
        if (!buttons.empty()) box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
        box.exec();
        const auto chosen = buttons.indexOf(box.clickedButton());
        return static_cast<int>(chosen);
    }

    void shell_open(const QString& path) override { open_with_shell(path); }

    void start_detached(const QString& program, const QStringList& arguments) override {
        QProcess::startDetached(program, arguments);
    }
};

}  // namespace

std::unique_ptr<Desktop> make_system_desktop() {
    return std::make_unique<SystemDesktop>();
}

}  // namespace quelvar
