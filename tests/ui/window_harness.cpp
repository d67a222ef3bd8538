/*
 * Answers the window's dialogs from prepared queues and drives its widgets through Qt events, so a
 * test can act out a whole run without a person. A test stores its answers before the action that
 * opens a dialog, then reads back what was recorded. The fixture hands the fake desktop to the app
 * and keeps a plain pointer to it, valid only while the app lives. The waiting helpers process Qt
 * events instead of blocking, so the window keeps working while a test waits for a run.
 */
#include "tests/ui/window_harness.hpp"

#include <regex>

#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "tests/support/platform_skip.hpp"
#include "ui/choice_box.hpp"
#include "ui/folder_entry.hpp"
#include "ui/log_view.hpp"

namespace quelvar::testing {

QString FakeDesktop::pick_folder(QWidget*, const QString& title) {
    folder_titles.push_back(title);
    if (folder_answers.empty()) return {};
    QString answer = folder_answers.front();
    folder_answers.pop_front();
    return answer;
}

QString FakeDesktop::pick_save_file(QWidget*, const QString& title, const QString& default_suffix,
                                    const QStringList& filters, const QString& proposed_name) {
    save_requests.push_back({title, default_suffix, filters, proposed_name});
    return save_answer;
}

QString FakeDesktop::pick_open_file(QWidget*, const QString& title, const QStringList&) {
    open_titles.push_back(title);
    return open_answer;
}

int FakeDesktop::choose(QWidget*, const QString& title, const QString& text,
                        const QStringList& choices) {
    // The choices are folded into the recorded text, so a text "Keep?" with the choices A and B is
    // stored as "Keep?|A|B".
    choices_asked.push_back({MessageKind::information, title, text + "|" + choices.join('|')});
    if (choice_answers.empty()) return -1;
    const int answer = choice_answers.front();
    choice_answers.pop_front();
    return answer;
}

void FakeDesktop::show_message(QWidget*, MessageKind kind, const QString& title,
                               const QString& text) {
    messages.push_back({kind, title, text});
    // The message is recorded before the callback runs, so the callback already finds it last in
    // the list.
    if (on_message) on_message();
}

bool FakeDesktop::confirm(QWidget*, const QString& title, const QString& text) {
    questions.push_back({MessageKind::information, title, text});
    // Unlike the pickers and choose, an empty queue here means agreement, so a test that wants a
    // refusal must queue false.
    if (confirm_answers.empty()) return true;
    const bool answer = confirm_answers.front();
    confirm_answers.pop_front();
    return answer;
}

void FakeDesktop::shell_open(const QString& path) {
    shell_opened.push_back(path);
}

void FakeDesktop::start_detached(const QString& program, const QStringList& arguments) {
    started.push_back(QStringList{program} + arguments);
}

Clock StepClock::clock() const {
    // fetch_add returns the count before the increment, so a step of 3 reads 0, 3, 6 seconds. The
    // callable holds its own copy of the step and a share of the counter, so it outlives a
    // temporary StepClock, and copies of the clock advance together.
    return Clock{
        .steady = [step = step, readings = readings] { return step * readings->fetch_add(1); }};
}

WindowTest::WindowTest(Clock clock) {
    // Each test starts as a first start of the program: no recent folders or jobs.
    QSettings(QSettings::defaultFormat(), QSettings::UserScope, "Quelvar", "Quelvar").clear();
    auto fake = std::make_unique<FakeDesktop>();
    // The pointer is taken before the move, which leaves the local unique_ptr empty.
    desktop = fake.get();
    app = std::make_unique<App>(std::move(fake), std::move(clock));
    app->root->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(app->root.get()));
}

// A run still going when a test ends would outlive the queue's reader; let it finish.
WindowTest::~WindowTest() {
    // This runs before the members are destroyed, so the app still exists while the run finishes.
    wait_until_idle();
}

void WindowTest::wait_until_idle() {
    EXPECT_TRUE(QTest::qWaitFor([this] { return !app->_runner.is_running(); }, 20000));
}

void WindowTest::pump_until(const std::function<bool()>& done, int timeout_ms) {
    // The failure does not stop the test: the lines after the call still run, with the condition
    // unmet.
    if (!QTest::qWaitFor(done, timeout_ms)) ADD_FAILURE() << "timed out waiting";
}

void WindowTest::pump_for(int ms) {
    QTest::qWait(ms);
}

QPushButton* WindowTest::button(const char* text, int nth) const {
    for (QPushButton* candidate : app->main->findChildren<QPushButton*>()) {
        // The count goes down only on a button whose text matches, so nth = 1 passes over the
        // first match and returns the second.
        if (candidate->text() == QString::fromUtf8(text) && nth-- == 0) return candidate;
    }
    ADD_FAILURE() << "no button " << text;
    return nullptr;
}

void WindowTest::click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

void WindowTest::choose(ChoiceBox* combo, const QString& text) {
    const int index = combo->findText(text);
    // A missing text leaves only this helper, not the test that called it, and the selection stays
    // as it was.
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    // The signal is emitted by hand once the index is set, so its listeners find the new choice in
    // place.
    emit combo->activated(index);
}

void WindowTest::leave_parent_entry() {
    // The events are sent straight to the entry and handled before sendEvent returns, so they can
    // live on the stack and the real keyboard focus does not matter.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(app->parent_entry, &in);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(app->parent_entry, &out);
}

std::vector<std::string> WindowTest::log_messages() const {
    // The last group accepts every character, including a carriage return, which a plain dot would
    // refuse.
    static const std::regex stamped(R"(\[(\d\d):(\d\d):(\d\d)\] ([\s\S]*))");
    std::string text = app->log_text->toPlainText().toStdString();
    std::vector<std::string> messages;
    if (text.empty()) return messages;
    EXPECT_EQ(text.back(), '\n') << "every line ends with a line feed";
    // Without its final line feed the text splits into exactly its lines; otherwise an empty last
    // piece would be reported as lacking a stamp.
    text.pop_back();
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        // On the last line end is npos, and substr cuts the oversized length at the end of the
        // text.
        const std::string line = text.substr(start, end - start);
        std::smatch match;
        if (std::regex_match(line, match, stamped)) {
            messages.push_back(match[4]);
        } else {
            ADD_FAILURE() << "line without time stamp: " << line;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return messages;
}

QStringList WindowTest::items(const ChoiceBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace quelvar::testing

namespace quelvar::testing {

QStringList FakeDesktop::openings() const {
    QStringList all;
    for (const QString& path : shell_opened) all.push_back("shell " + path);
    for (const QStringList& command : started) all.push_back(command.join(' '));
    return all;
}

QString opening_of(const QString& folder) {
    const QString native = QDir::toNativeSeparators(folder);
    // The prefixes and the single space must match what openings() builds, since tests compare the
    // two strings.
    return ON_WINDOWS ? "shell " + native : "xdg-open " + native;
}

}  // namespace quelvar::testing
