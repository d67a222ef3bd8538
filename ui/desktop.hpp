#pragma once
// The window's dialogs, message boxes and desktop shell, behind one interface so that tests
// can answer them without a person.

#include <memory>

#include <QString>
#include <QStringList>

class QWidget;

namespace quelvar {

/// Whether a message box reports an error or gives information.
enum class MessageKind { error, information };

/// Everything the window asks of the person or of the desktop outside its own widgets.
class Desktop {
public:
    virtual ~Desktop() = default;

    /// The folder the person picked in a folder picker titled `title`, or empty text when
    /// the picker was cancelled.
    virtual QString pick_folder(QWidget* parent, const QString& title) = 0;

    /// The file chosen in a save dialog titled `title`, proposing `proposed_name`, offering
    /// `filters` in order, adding `default_suffix` to a name typed without one and asking
    /// before replacing a file; empty text when the dialog was cancelled.
    virtual QString pick_save_file(QWidget* parent, const QString& title,
                                   const QString& default_suffix, const QStringList& filters,
                                   const QString& proposed_name) = 0;

    /// The existing file chosen in an open dialog titled `title`, offering `filters` in order;
    /// empty text when the dialog was cancelled.
    virtual QString pick_open_file(QWidget* parent, const QString& title,
                                   const QStringList& filters) = 0;

    /// Shows a modal message box and returns once it has been closed.
    virtual void show_message(QWidget* parent, MessageKind kind, const QString& title,
                              const QString& text) = 0;

    /// Asks `text` in a modal box titled `title` with the buttons 确定 and 取消 (取消 chosen
    /// when Enter is pressed); true when the person chose 确定.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& text) = 0;

    /// Asks `text` in a modal box titled `title` with one button per choice, in order, and
    /// 取消 after them; the index of the choice, or -1 for 取消.
    virtual int choose(QWidget* parent, const QString& title, const QString& text,
                       const QStringList& choices) = 0;

    /// Asks the desktop shell to open `path` with its default action.
    virtual void shell_open(const QString& path) = 0;

    /// Starts `program` with `arguments` and returns without waiting for it.
    virtual void start_detached(const QString& program, const QStringList& arguments) = 0;
};

/// The real dialogs, message boxes and shell of the platform.
std::unique_ptr<Desktop> make_system_desktop();

}  // namespace quelvar
