#pragma once
// A window whose dialogs are answered by the test, and helpers to drive it as a person would.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "ui/app.hpp"
#include "ui/desktop.hpp"

class QPushButton;

namespace quelvar::testing {

/// Answers the window's dialogs from queued answers and records what it was asked.
class FakeDesktop final : public Desktop {
public:
    struct Message {
        MessageKind kind;
        QString title;
        QString text;
    };
    struct SaveRequest {
        QString title;
        QString default_suffix;
        QStringList filters;
        QString proposed_name;
    };

    std::deque<QString> folder_answers;  ///< one per picker; none left means "cancelled"
    std::vector<QString> folder_titles;
    QString save_answer;  ///< empty means "cancelled"
    std::vector<SaveRequest> save_requests;
    QString open_answer;  ///< empty means "cancelled"
    std::vector<QString> open_titles;
    std::vector<Message> choices_asked;  ///< the questions of `choose` (kind: information)
    std::deque<int> choice_answers;      ///< one per question; none left means 取消 (-1)
    std::vector<Message> messages;
    std::function<void()> on_message;  ///< runs inside each message box, while it is "open"
    std::vector<Message> questions;    ///< the confirmations asked for (kind: information)
    std::deque<bool> confirm_answers;  ///< one per question; none left means 确定
    std::vector<QString> shell_opened;
    std::vector<QStringList> started;  ///< program followed by its arguments

    QString pick_folder(QWidget* parent, const QString& title) override;
    QString pick_save_file(QWidget* parent, const QString& title, const QString& default_suffix,
                           const QStringList& filters, const QString& proposed_name) override;
    QString pick_open_file(QWidget* parent, const QString& title,
                           const QStringList& filters) override;
    void show_message(QWidget* parent, MessageKind kind, const QString& title,
                      const QString& text) override;
    int choose(QWidget* parent, const QString& title, const QString& text,
               const QStringList& choices) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;
    void shell_open(const QString& path) override;
    void start_detached(const QString& program, const QStringList& arguments) override;

    /// Every opening asked for, in order, as "shell <path>" or "<program> <arguments>".
    QStringList openings() const;
};

/// How the window opens `folder` on this platform, as `FakeDesktop::openings` shows it:
/// through the shell on Windows, with xdg-open elsewhere, and in the native form.
QString opening_of(const QString& folder);

/// A run clock that advances by `step` seconds at each reading, so every run takes exactly
/// `step` seconds.
struct StepClock {
    double step = 3.0;
    std::shared_ptr<std::atomic<int>> readings = std::make_shared<std::atomic<int>>(0);
    Clock clock() const;
};

/// A shown window with a fake desktop.
class WindowTest : public ::testing::Test {
protected:
    explicit WindowTest(Clock clock = StepClock{}.clock());
    ~WindowTest() override;

    /// Processes Qt events until no run is alive.
    void wait_until_idle();
    /// Processes Qt events until `done` holds; fails the test after `timeout_ms`.
    void pump_until(const std::function<bool()>& done, int timeout_ms = 20000);
    /// Processes Qt events for about `ms` milliseconds.
    void pump_for(int ms);
    /// The `nth` push button of the window (from 0) that shows `text`.
    QPushButton* button(const char* text, int nth = 0) const;
    /// Presses and releases the left mouse button on `button`.
    void click(QPushButton* button);
    /// Picks `text` from `combo`'s list as a person would.
    void choose(ChoiceBox* combo, const QString& text);
    /// Moves the keyboard focus into the parent entry and out again.
    void leave_parent_entry();
    /// The log's messages without their time stamps, checking the stamp of each line.
    std::vector<std::string> log_messages() const;
    /// The items of `combo`'s list.
    static QStringList items(const ChoiceBox* combo);

    FakeDesktop* desktop;  ///< owned by the window
    std::unique_ptr<App> app;
};

/// `text` as a QString (UTF-8).
QString q(const std::string& text);

}  // namespace quelvar::testing
