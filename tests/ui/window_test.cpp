// The window as built: widgets, initial state, labels, layout, log and button states.

#include <regex>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "tests/support/platform_skip.hpp"
#include "tests/ui/window_harness.hpp"
#include "ui/choice_box.hpp"
#include "ui/click_to_open.hpp"
#include "ui/folder_entry.hpp"
#include "ui/log_view.hpp"
#include "ui/run_progress_bar.hpp"
#include "ui/style_choice.hpp"

namespace quelvar::testing {
namespace {

using WindowBuild = WindowTest;

// The fixture builds a fresh window for each test, so these are the values left by the
// constructor, with no folder entered and no run started.
TEST_F(WindowBuild, StartsIdleWithTheDefaultForm) {
    EXPECT_EQ(app->root->windowTitle(), QString("Quelvar   https://quelvar.app"));
    EXPECT_EQ(app->root->minimumSize(), QSize(900, 660));

    // The list is compared in order: `mode_labels()` is a vector and sets the order shown, while
    // the label-to-key map sorts its labels and could not give it.
    EXPECT_EQ(items(app->mode_combo),
              QStringList({"全局唯一文件名（跨子文件夹）", "最新子文件夹 vs 历史",
                           "指定基准 vs 指定对比"}));
    EXPECT_EQ(app->mode_combo->value(), QString("全局唯一文件名（跨子文件夹）"));
    EXPECT_EQ(app->mode_combo->currentText(), QString("全局唯一文件名（跨子文件夹）"));
    EXPECT_EQ(items(app->ftype_combo), QStringList({"所有文件", "图片", "视频", "音频"}));
    EXPECT_EQ(app->ftype_combo->value(), QString("所有文件"));
    // Both subfolder lists are filled from the parent folder, which is still empty here, so they
    // hold neither items nor a value.
    EXPECT_EQ(app->baseline_combo->count(), 0);
    EXPECT_EQ(app->compare_combo->count(), 0);
    EXPECT_TRUE(app->baseline_combo->value().isEmpty());
    EXPECT_TRUE(app->compare_combo->value().isEmpty());

    EXPECT_TRUE(app->parent_entry->text().isEmpty());
    EXPECT_TRUE(app->output_entry->text().isEmpty());
    EXPECT_TRUE(app->custom_ext_entry->text().isEmpty());
    EXPECT_TRUE(app->preserve_var->isChecked());
    EXPECT_TRUE(app->hidden_var->isChecked());
    EXPECT_FALSE(app->dryrun_var->isChecked());
    EXPECT_FALSE(app->skip_var->isChecked());
    EXPECT_EQ(app->preserve_var->text(), QString("保留相对路径（推荐）"));
    EXPECT_EQ(app->hidden_var->text(), QString("排除隐藏文件/目录"));
    EXPECT_EQ(app->dryrun_var->text(), QString("仅生成清单（不拷贝）"));
    EXPECT_EQ(app->skip_var->text(), QString("跳过输出目录中已有的文件"));

    // The fixture shows its window, so `isVisible()` is false here because the row is hidden in
    // the default mode, not because the window is.
    EXPECT_FALSE(app->bc_box->isVisible());
    EXPECT_TRUE(app->mode_hint->text().isEmpty());
    EXPECT_EQ(app->status_var->text(), QString("就绪"));
    EXPECT_EQ(app->start_btn->text(), QString("开始"));
    EXPECT_EQ(app->cancel_btn->text(), QString("停止"));
    EXPECT_EQ(app->open_btn->text(), QString("打开输出目录"));
    EXPECT_EQ(app->export_btn->text(), QString("另存清单"));
    EXPECT_TRUE(app->start_btn->isEnabled());
    EXPECT_TRUE(app->preview_btn->isEnabled());
    EXPECT_FALSE(app->cancel_btn->isEnabled());
    EXPECT_FALSE(app->open_btn->isEnabled());
    EXPECT_FALSE(app->export_btn->isEnabled());
    EXPECT_FALSE(app->progress->is_busy());
    EXPECT_EQ(app->progress->value(), 0);
    EXPECT_TRUE(app->log_text->toPlainText().isEmpty());
    EXPECT_TRUE(app->log_text->isReadOnly());
    EXPECT_FALSE(app->_last_manifest.has_value());
    EXPECT_FALSE(app->_last_output_dir.has_value());

    // Exact lists, not single lookups: a group box or push button added, removed or moved inside
    // `main` fails here, and the expected titles must change with it. The two 浏览 buttons share a
    // text, which is why `button()` takes an index.
    QStringList frames;
    for (const QGroupBox* box : app->main->findChildren<QGroupBox*>()) frames << box->title();
    EXPECT_EQ(frames, QStringList({"路径", "选项", "日志"}));
    QStringList buttons;
    for (const QPushButton* b : app->main->findChildren<QPushButton*>()) buttons << b->text();
    EXPECT_EQ(buttons, QStringList({"浏览", "浏览", "开始", "预览", "停止", "打开输出目录",
                                    "检查拷贝", "另存清单", "清空日志"}));
}

// Qt links the widgets of a window in a ring, so stepping from `main` until it comes round again
// visits each one once. Visibility is not looked at, so lists in rows the current mode hides are
// part of the expected order too.
TEST_F(WindowBuild, KeyboardFocusFollowsTheOrderOfTheForm) {
    std::vector<QWidget*> order;
    QWidget* widget = app->main;
    do {
        widget = widget->nextInFocusChain();
        // Labels and plain containers take no Tab focus and are passed over, as are widgets of the
        // window that lie outside `main`.
        if ((widget->focusPolicy() & Qt::TabFocus) != 0 && app->main->isAncestorOf(widget)) {
            order.push_back(widget);
        }
    } while (widget != app->main);
    const std::vector<QWidget*> expected = {
        app->parent_entry, button("浏览", 0),   app->output_entry,  button("浏览", 1),
        app->mode_combo,   app->ftype_combo,    app->match_combo,   app->custom_ext_entry,
        app->preserve_var, app->hidden_var,     app->dryrun_var,    app->skip_var,
        app->verify_var,   app->baseline_combo, app->compare_combo, app->latest_combo,
        app->start_btn,    app->preview_btn,    app->cancel_btn,    app->open_btn,
        app->check_btn,    app->export_btn,     app->log_text,      button("清空日志"),
    };
    EXPECT_EQ(order, expected);
}

TEST_F(WindowBuild, KeyFromLabelFallsBackToTheTrimmedText) {
    struct Case {
        const char* mode_text;
        const char* mode_key;
    };
    // The third text matches its label only after the spaces and the tab are trimmed and gives
    // "baseline_vs_compare". The fourth matches no label even then, so the trimmed text itself
    // comes back, and empty text stays empty.
    const Case cases[] = {
        {"全局唯一文件名（跨子文件夹）", "unique_name"},
        {"最新子文件夹 vs 历史", "latest_vs_history"},
        {"  指定基准 vs 指定对比\t", "baseline_vs_compare"},
        {"  something else ", "something else"},
        {"", ""},
    };
    for (const Case& c : cases) {
        app->mode_combo->set_value(QString::fromUtf8(c.mode_text));
        EXPECT_EQ(app->_mode_key(), c.mode_key) << c.mode_text;
    }
    app->ftype_combo->set_value(QString("音频"));
    EXPECT_EQ(app->_ftype_key(), "audio");
    // No label reads "raw", so the file-type key falls back in the same way: " raw " gives "raw".
    app->ftype_combo->set_value(QString(" raw "));
    EXPECT_EQ(app->_ftype_key(), "raw");
}

TEST_F(WindowBuild, LogLinesAreStampedAppendedAndScrolledTo) {
    app->_append_log("第一行");
    const std::string first = app->log_text->toPlainText().toStdString();
    // `regex_match` must cover the whole text, so this also proves that one line feed ends the
    // message and that nothing precedes the stamp.
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(\[\d\d:\d\d:\d\d\] 第一行\n)"))) << first;

    app->_append_log("two\nlines");
    const std::string both = app->log_text->toPlainText().toStdString();
    // A message with a line feed inside is still one entry: "two\nlines" gets a single stamp, and
    // its second line has none. The eight characters in the brackets are HH:MM:SS.
    EXPECT_TRUE(std::regex_match(both, std::regex(R"(\[.{8}\] 第一行\n\[.{8}\] two\nlines\n)")))
        << both;

    // Enough lines to overflow the view. Without a scroll range the maximum would be 0, and the
    // comparison of value and maximum below would hold without any scrolling.
    for (int i = 0; i < 200; ++i) app->_append_log("line " + std::to_string(i));
    const QScrollBar* bar = app->log_text->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    app->_clear_log();
    EXPECT_TRUE(app->log_text->toPlainText().isEmpty());
    // Clearing an already empty log must do no harm, and the next message must again be the first
    // line, with no blank one left above it.
    app->_clear_log();
    app->_append_log("after");
    EXPECT_EQ(log_messages(), std::vector<std::string>{"after"});
}

// Typed text would run into the log's next line, and Tab would never leave it.
TEST_F(WindowBuild, TheLogTakesNoTypingAndTabLeavesIt) {
    app->_append_log("x");
    const QString before = app->log_text->toPlainText();
    app->log_text->setFocus();
    QTest::keyClicks(app->log_text, "typed");
    QTest::keyClick(app->log_text, Qt::Key_Return);
    EXPECT_EQ(app->log_text->toPlainText(), before);
    // Tab has to move the focus on instead of typing a tab character. The clear button comes right
    // after the log in the focus order, and Backtab leads back.
    QTest::keyClick(app->log_text, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), button("清空日志"));
    QTest::keyClick(button("清空日志"), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), app->log_text);
    // What it shows can still be selected and copied from the keyboard.
    QTest::keyClick(app->log_text, Qt::Key_A, Qt::ControlModifier);
    // Qt separates the lines of a selection with the paragraph separator U+2029, while
    // `toPlainText()` uses line feeds, so the two match only after the replacement.
    EXPECT_EQ(app->log_text->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n'),
              before);
}

TEST_F(WindowBuild, ClearLogButtonEmptiesTheLog) {
    app->_append_log("x");
    click(button("清空日志"));
    EXPECT_TRUE(app->log_text->toPlainText().isEmpty());
}

TEST_F(WindowBuild, RunningStateSetsStartAndStopAndOnlyDisablesTheOthers) {
    // Both buttons start disabled, so they are enabled by hand first. Otherwise the checks after
    // `_set_running(false)` could not tell "left alone" from "disabled".
    app->open_btn->setEnabled(true);
    app->export_btn->setEnabled(true);
    app->_set_running(false);
    EXPECT_TRUE(app->start_btn->isEnabled());
    EXPECT_FALSE(app->cancel_btn->isEnabled());
    EXPECT_TRUE(app->open_btn->isEnabled());
    EXPECT_TRUE(app->export_btn->isEnabled());

    // Going to running does disable these two. Going back to idle would not enable them again,
    // since `_set_running` only ever turns them off.
    app->_set_running(true);
    EXPECT_FALSE(app->start_btn->isEnabled());
    EXPECT_TRUE(app->cancel_btn->isEnabled());
    EXPECT_FALSE(app->open_btn->isEnabled());
    EXPECT_FALSE(app->export_btn->isEnabled());
}

TEST_F(WindowBuild, ExtraSpaceGoesToTheEntriesAndTheLog) {
    // The box around the folder entries, whose height must stay fixed while the window grows.
    QWidget* path_box = app->parent_entry->parentWidget();
    app->root->resize(900, 660);
    // The layout settles through Qt events, so each resize is followed by a short pump before
    // sizes are read.
    pump_for(50);
    EXPECT_EQ(app->root->size(), QSize(900, 660));
    const QSize log_small = app->log_text->size();
    const int path_height = path_box->height();
    const int entry_width = app->parent_entry->width();
    const int ftype_width = app->ftype_combo->width();
    const int start_width = app->start_btn->width();

    app->root->resize(1300, 900);
    pump_for(50);
    // The window grows from 900x660 to 1300x900, that is by 400 and 240 pixels. The log takes all
    // of the extra height, and the log and the entry each take the full extra width, while the
    // list and the button keep theirs.
    EXPECT_EQ(app->log_text->height(), log_small.height() + 240);
    EXPECT_EQ(app->log_text->width(), log_small.width() + 400);
    EXPECT_EQ(path_box->height(), path_height);
    EXPECT_EQ(app->parent_entry->width(), entry_width + 400);
    EXPECT_EQ(app->ftype_combo->width(), ftype_width);
    EXPECT_EQ(app->start_btn->width(), start_width);

    // A size below the minimum is asked for on purpose; the window must stop at 900x660.
    app->root->resize(400, 300);
    pump_for(50);
    EXPECT_GE(app->root->width(), 900);
    EXPECT_GE(app->root->height(), 660);
}

TEST_F(WindowBuild, TextSizesFollowTheFont) {
    const QFontMetrics metrics = app->log_text->fontMetrics();
    // The log asks for 18 lines of its font plus less than one line for its frame and margins.
    // Measuring with the font's own metrics keeps the check valid at any text size.
    EXPECT_GE(app->log_text->sizeHint().height(), 18 * metrics.lineSpacing());
    EXPECT_LT(app->log_text->sizeHint().height(), 19 * metrics.lineSpacing());
    EXPECT_GE(app->ftype_combo->sizeHint().width(),
              16 * app->ftype_combo->fontMetrics().horizontalAdvance(QLatin1Char('x')));
    // The switches keep a 16 px gap between them.
    EXPECT_EQ(app->hidden_var->x() - (app->preserve_var->x() + app->preserve_var->width()), 16);
    EXPECT_EQ(app->skip_var->x() - (app->dryrun_var->x() + app->dryrun_var->width()), 16);
    EXPECT_EQ(app->skip_var->y(), app->dryrun_var->y());
}

// A plain `TEST`, since the choice depends only on the offered names and the platform flag and
// needs no window.
TEST(StyleChoice, PrefersNativeLooksThenFusion) {
    struct Case {
        const char* name;
        QStringList offered;
        bool on_windows;
        std::optional<QString> chosen;
    };
    // The first and third cases offer the same three names and differ only in the flag:
    // "windowsvista" wins on Windows, "Fusion" elsewhere. When no known name is offered the result
    // is `nullopt`, even if another style such as "Breeze" is there.
    const Case cases[] = {
        {"vista on Windows", {"windowsvista", "Windows", "Fusion"}, true, "windowsvista"},
        {"plain windows on Windows", {"Windows", "Fusion"}, true, "Windows"},
        {"vista ignored elsewhere", {"windowsvista", "Windows", "Fusion"}, false, "Fusion"},
        {"macOS", {"macOS", "Windows", "Fusion"}, false, "macOS"},
        {"Linux", {"Windows", "Fusion"}, false, "Fusion"},
        {"nothing known", {"Breeze"}, false, std::nullopt},
        {"nothing offered", {}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_style_name(c.offered, c.on_windows), c.chosen) << c.name;
    }
}

TEST_F(WindowBuild, ButtonsGetTheirInnerMargin) {
    EXPECT_TRUE(app->root->styleSheet().contains("padding: 5px 10px"));
    const int text_width = app->start_btn->fontMetrics().horizontalAdvance(app->start_btn->text());
    // The 10 px of padding on the left and on the right make the 20 added to the width of the
    // text.
    EXPECT_GE(app->start_btn->sizeHint().width(), text_width + 20);
}

TEST_F(WindowBuild, ClickToOpenOpensTheListFromAnywhereInTheBox) {
    ChoiceBox* combo = app->ftype_combo;
    // Installed directly because `_bind_combo_open_on_click` does nothing outside Windows, and
    // this test has to cover the behaviour on every platform.
    install_click_to_open(combo);
    QSignalSpy opening(combo, &ChoiceBox::popupAboutToOpen);
    // The press lands 5 px from the left edge at half height, far from the arrow at the other end.
    // The spy exists before it, and the list must open exactly once.
    QTest::mousePress(combo, Qt::LeftButton, {}, QPoint(5, combo->height() / 2));
    EXPECT_EQ(opening.count(), 1);
    combo->hidePopup();
}

TEST_F(WindowBuild, OpeningTheModeListRefreshesTheSubfolders) {
    // The planted item can only disappear through a refresh, so its absence shows that opening the
    // mode list caused one.
    app->baseline_combo->set_items({"stale"});
    app->mode_combo->showPopup();
    app->mode_combo->hidePopup();
    EXPECT_EQ(app->baseline_combo->count(), 0) << "an empty parent empties the lists";
}

// The form keeps its layout whatever the mode: the hint beside the mode list, long or empty,
// never changes the width of the list or of the entries below it.
TEST_F(WindowBuild, TheFormKeepsItsWidthsInEveryMode) {
    const auto widths = [this] {
        pump_for(50);
        return std::vector<int>{app->mode_combo->width(), app->mode_hint->width(),
                                app->custom_ext_entry->width()};
    };
    const std::vector<int> first = widths();
    // The default mode comes last, so the loop also covers the way back to the form as it was
    // first measured.
    for (const char* mode :
         {"最新子文件夹 vs 历史", "指定基准 vs 指定对比", "全局唯一文件名（跨子文件夹）"}) {
        choose(app->mode_combo, QString::fromUtf8(mode));
        EXPECT_EQ(widths(), first) << mode;
    }
    // A hint far wider than its place must be cut to fit instead of pushing the neighbouring
    // widgets aside.
    app->mode_hint->setText(QString::fromUtf8("最新：") + QString(200, QChar('x')));
    EXPECT_EQ(widths(), first);
}

// A status longer than its place ends in "…" and is read whole in its tool tip.
TEST_F(WindowBuild, ALongStatusEndsInAnEllipsisWithTheWholeTextAsToolTip) {
    const QString whole = QString::fromUtf8("失败：") + QString(400, QChar('x'));
    app->status_var->setText(whole);
    // The tool tip may follow the text only after events are processed, so it is waited for.
    // `text()` keeps the whole status, and only `shown_text()` is shortened.
    pump_until([this, &whole] { return app->status_var->toolTip() == whole; });
    EXPECT_EQ(app->status_var->text(), whole);
    EXPECT_TRUE(app->status_var->shown_text().endsWith(QChar(0x2026)));
    EXPECT_LT(app->status_var->width(), app->root->width());

    // A status that fits again must also drop the old tool tip, or hovering would still show the
    // earlier failure.
    app->status_var->setText(QString::fromUtf8("就绪"));
    pump_until([this] { return app->status_var->toolTip().isEmpty(); });
    EXPECT_EQ(app->status_var->shown_text(), QString::fromUtf8("就绪"));
}

// Qt's own dialogs speak the window's language.
TEST_F(WindowBuild, QtsStandardButtonsAreInChinese) {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // An untranslated "OK" is excused on Windows only. Elsewhere it fails the checks below, which
    // rely on `install_qt_translations` having run in `main`.
    if (ON_WINDOWS && box.button(QMessageBox::Ok)->text() == QString("OK")) {
        GTEST_SKIP() << "the Windows test programs have no Qt translations beside them";
    }
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QString::fromUtf8("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString::fromUtf8("取消"));
}

}  // namespace
}  // namespace quelvar::testing
