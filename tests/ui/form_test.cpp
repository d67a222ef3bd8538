// The form's commands: mode row, subfolder lists, pickers, options, start and stop, opening
// the output folder and saving the manifest elsewhere.

#include <ctime>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "core/local_time.hpp"
#include "core/paths.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/ui/window_harness.hpp"
#include "ui/choice_box.hpp"
#include "ui/elided_label.hpp"
#include "ui/folder_entry.hpp"
#include "ui/log_view.hpp"
#include "ui/qt_text.hpp"
#include "ui/run_progress_bar.hpp"

namespace fs = std::filesystem;

namespace quelvar::testing {
namespace {

// Works the form's widgets as a user would and checks what follows: list contents, hints, log
// lines, the Options built from the fields, and what the fake desktop was asked or told. The tests
// start from one small folder tree, and most put its path in the parent entry first. The subfolder
// lists change only on a refresh, so a test leaves the entry, opens a list or lets typing pause
// before it reads them. A started run reports its end through the event loop, which has to be
// pumped before the outcome shows. Export adds a manifest to this state, as a run would leave it.
class Form : public WindowTest {
protected:
    // A parent with the subfolders b, A and .git, and a plain file that is no subfolder.
    Form() {
        // b is made before A, so the order A, b that the tests expect cannot simply be the order
        // of creation.
        tree.dir("parent/b");
        tree.dir("parent/A/deeper");
        tree.dir("parent/.git");
        tree.file("parent/notes.txt", "x");
    }

    QString parent() const { return q(tree.text("parent")); }

    // The label is the text shown in the mode list, so the tests also pin the wording that leads
    // to each mode.
    void choose_mode(const char* label) { choose(app->mode_combo, QString::fromUtf8(label)); }

    // Built after the WindowTest base and destroyed before it, so the folders go while the base
    // still exists. A test that starts a run therefore waits for its end before returning.
    TempTree tree;
};

TEST_F(Form, ModeChoiceShowsTheMatchingRowAndHint) {
    choose_mode("指定基准 vs 指定对比");
    EXPECT_TRUE(app->bc_box->isVisible());
    EXPECT_EQ(app->mode_hint->text(), QString("请选择基准与对比子文件夹"));
    // No parent has been entered, so the lists are empty: set_value also takes a name that the
    // list does not offer.
    app->baseline_combo->set_value("A");
    app->compare_combo->set_value("b");

    choose_mode("最新子文件夹 vs 历史");
    EXPECT_FALSE(app->bc_box->isVisible());
    EXPECT_EQ(app->mode_hint->text(), QString("自动识别最新子文件夹（按修改时间）"));

    choose_mode("全局唯一文件名（跨子文件夹）");
    EXPECT_FALSE(app->bc_box->isVisible());
    EXPECT_TRUE(app->mode_hint->text().isEmpty());

    // Hidden names are kept and still go into the options.
    const Options options = app->_build_options();
    EXPECT_EQ(options.baseline_folder, "A");
    EXPECT_EQ(options.compare_folder, "b");

    choose_mode("指定基准 vs 指定对比");
    EXPECT_TRUE(app->bc_box->isVisible());
    EXPECT_EQ(app->baseline_combo->value(), QString("A"));
}

TEST_F(Form, SubfolderListsFollowTheHiddenSwitchAtRefreshTime) {
    // The blanks around the path must be trimmed before the folder is listed, or the lists would
    // stay empty.
    app->parent_entry->setText("  " + parent() + " ");
    leave_parent_entry();
    EXPECT_EQ(items(app->baseline_combo), QStringList({"A", "b"}));
    EXPECT_EQ(items(app->compare_combo), QStringList({"A", "b"}));

    // Checked means hidden folders are left out, so clearing the box brings .git in, but not
    // before the next refresh.
    app->hidden_var->setChecked(false);
    EXPECT_EQ(items(app->baseline_combo), QStringList({"A", "b"})) << "no refresh by itself";
    leave_parent_entry();
    EXPECT_EQ(items(app->baseline_combo), QStringList({".git", "A", "b"}));
    EXPECT_EQ(items(app->compare_combo), QStringList({".git", "A", "b"}));
}

TEST_F(Form, OutputFolderIsLeftOutOnlyWhenItIsOneOfTheSubfolders) {
    struct Case {
        const char* output;  // below the tree's root
        QStringList names;
    };
    // The folder is compared after its path is resolved: "parent/A/../b" is b, so only A remains.
    // The parent itself, a folder inside A and one that does not exist leave both names in place.
    const Case cases[] = {
        {"parent/A", {"b"}},       {"parent/A/../b", {"A"}},
        {"parent", {"A", "b"}},    {"parent/A/deeper", {"A", "b"}},
        {"elsewhere", {"A", "b"}},
    };
    app->parent_entry->setText(parent());
    for (const Case& c : cases) {
        // The output is set before the parent entry is left, because the refresh reads it at that
        // moment and a change of output alone does not update the lists.
        app->output_entry->setText(q(tree.text(c.output)));
        leave_parent_entry();
        EXPECT_EQ(items(app->baseline_combo), c.names) << c.output;
        EXPECT_EQ(items(app->compare_combo), c.names) << c.output;
    }
}

TEST_F(Form, MissingParentEmptiesTheListsAndKeepsTheChosenNames) {
    app->parent_entry->setText(parent());
    leave_parent_entry();
    app->baseline_combo->set_value("A");
    // Two entries here prove that the lists were filled, so the zero counts below come from the
    // bad parent texts.
    ASSERT_EQ(app->baseline_combo->count(), 2);

    for (const QString& text :
         {q(tree.text("missing")), q(tree.text("parent/notes.txt")), QString("   ")}) {
        // Each round fills the lists again first; otherwise the second and third texts would pass
        // on lists that the first had already emptied.
        app->parent_entry->setText(parent());
        leave_parent_entry();
        app->parent_entry->setText(text);
        leave_parent_entry();
        EXPECT_EQ(app->baseline_combo->count(), 0) << text.toStdString();
        EXPECT_EQ(app->compare_combo->count(), 0) << text.toStdString();
    }
    // Emptying a list removes its choices but not the text in its field, so a mistyped parent does
    // not cost the user the chosen name.
    EXPECT_EQ(app->baseline_combo->value(), QString("A"));
    EXPECT_EQ(app->_build_options().baseline_folder, "A");
}

TEST_F(Form, LatestModeNamesTheNewestSubfolderAsSoonAsItIsChosen) {
    // The two times lie 100,000,000 seconds apart, so the order holds however coarsely the file
    // system stores them. A is newest although b comes last by name.
    tree.set_mtime("parent/A", 1'700'000'000);
    tree.set_mtime("parent/b", 1'600'000'000);
    app->parent_entry->setText(parent());
    choose_mode("最新子文件夹 vs 历史");
    EXPECT_EQ(app->mode_hint->text(), QString("最新：A"));

    // Opening the mode list refreshes, and the hint stays.
    app->mode_combo->showPopup();
    app->mode_combo->hidePopup();
    EXPECT_EQ(app->mode_hint->text(), QString("最新：A"));

    // A parent without subfolders empties the lists and leaves the hint as it was.
    app->parent_entry->setText(q(testing::text_of(tree.dir("empty_parent"))));
    // This refresh finds no newest folder to name, so the earlier name stays in the hint instead
    // of giving way to the general text.
    leave_parent_entry();
    EXPECT_EQ(app->baseline_combo->count(), 0);
    EXPECT_EQ(app->mode_hint->text(), QString("最新：A"));
}

TEST_F(Form, TheLatestFolderIsChosenByTimeOrByNameAndAnOldOneTouchedLastIsPointedOut) {
    tree.set_mtime("parent/A", 1'700'000'000);
    tree.set_mtime("parent/b", 1'600'000'000);
    app->parent_entry->setText(parent());
    choose_mode("最新子文件夹 vs 历史");
    EXPECT_TRUE(app->latest_box->isVisible());
    // The first item is the automatic choice, not a folder. It reaches the options as an empty
    // name, which leaves the pick to the modification times.
    EXPECT_EQ(items(app->latest_combo), QStringList({"自动（按修改时间）", "A", "b"}));
    EXPECT_EQ(app->_build_options().latest_folder, "");
    // A is newest by time, b last by name.
    EXPECT_EQ(app->latest_note->text().toStdString(),
              "按修改时间最新的是 A（" + format_local_time(1'700'000'000, "%Y-%m-%d") +
                  " 有改动），按名称排在最后的是 b");

    // Touched today, the date reads as such.
    tree.set_mtime("parent/A", std::time(nullptr));
    // Opening the list is what refreshes the note; closing it again without a choice keeps the
    // automatic item selected.
    app->latest_combo->showPopup();
    app->latest_combo->hidePopup();
    EXPECT_EQ(app->latest_note->text(),
              QString("按修改时间最新的是 A（今天有改动），按名称排在最后的是 b"));

    // Chosen by name, the folder is the run's and the hint says so.
    choose(app->latest_combo, "b");
    EXPECT_EQ(app->mode_hint->text(), QString("最新：b（已指定）"));
    // With a folder named outright there is no doubt left to point out, so the note goes empty.
    EXPECT_EQ(app->latest_note->text(), QString());
    EXPECT_EQ(app->_build_options().latest_folder, "b");

    // Only this mode shows the list.
    choose_mode("全局唯一文件名（跨子文件夹）");
    EXPECT_FALSE(app->latest_box->isVisible());
}

TEST_F(Form, FolderPickersFillTheEntriesAndLog) {
    // The answers are handed out in the order of the clicks: the first browse button fills the
    // parent, the second the output.
    desktop->folder_answers = {parent(), q(tree.text("parent/A"))};
    click(button("浏览", 0));
    EXPECT_EQ(app->parent_entry->text(), parent());
    EXPECT_EQ(items(app->baseline_combo), QStringList({"A", "b"}));
    click(button("浏览", 1));
    EXPECT_EQ(app->output_entry->text(), q(tree.text("parent/A")));
    // A is now the output folder and the next refresh would leave it out. It is still listed
    // because picking an output does not refresh.
    EXPECT_EQ(items(app->baseline_combo), QStringList({"A", "b"})) << "no refresh";
    EXPECT_EQ(desktop->folder_titles,
              (std::vector<QString>{"选择包含多个子文件夹的父目录", "选择保存增量文件的目录"}));
    EXPECT_EQ(log_messages(),
              (std::vector<std::string>{"已选择父目录：" + tree.text("parent"),
                                        "已选择输出目录：" + tree.text("parent/A")}));

    // Cancelled pickers change nothing and log nothing.
    click(button("浏览", 0));
    // Both prepared answers are used up by now, and a picker without an answer counts as
    // cancelled.
    click(button("浏览", 1));
    EXPECT_EQ(app->parent_entry->text(), parent());
    EXPECT_EQ(app->output_entry->text(), q(tree.text("parent/A")));
    EXPECT_EQ(log_messages().size(), 2U);
}

// What a file manager hands over when items are dragged onto an entry.
void drop(FolderEntry* entry, const QList<QUrl>& urls) {
    // The events keep only a pointer to this object. It may live on the stack because sendEvent
    // returns after the entry has handled the event.
    QMimeData data;
    data.setUrls(urls);
    const QPoint middle = entry->rect().center();
    // Events sent directly bypass Qt's own drag handling, so the helper has to keep the order
    // itself: enter first, and a drop only if that was accepted.
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(entry, &enter);
    if (!enter.isAccepted()) return;  // refused: the drop never happens
    QDropEvent dropped(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(entry, &dropped);
}

QUrl url_of(const fs::path& path) {
    return QUrl::fromLocalFile(q(path_text(path)));
}

TEST_F(Form, AFolderDroppedOnAnEntryReplacesItsTextAsPickingItWould) {
    const QString native = QDir::toNativeSeparators(parent());
    app->parent_entry->setText("typed before");
    // The URL ends in a slash that must not reach the entry: the expected text is the plain folder
    // path.
    drop(app->parent_entry, {QUrl::fromLocalFile(parent() + "/")});
    EXPECT_EQ(app->parent_entry->text(), native);
    EXPECT_EQ(items(app->baseline_combo), QStringList({"A", "b"}));

    drop(app->output_entry, {url_of(tree.path("parent/A"))});
    EXPECT_EQ(app->output_entry->text(), QDir::toNativeSeparators(q(tree.text("parent/A"))));
    EXPECT_EQ(items(app->baseline_combo), QStringList({"A", "b"})) << "no refresh";
    EXPECT_EQ(log_messages(),
              (std::vector<std::string>{"已选择父目录：" + std_text(native),
                                        "已选择输出目录：" + tree.text("parent/A")}));

    // A file, several items and what is not on this computer are refused and change nothing.
    const QList<QUrl> refused[] = {
        {url_of(tree.path("parent/notes.txt"))},
        {url_of(tree.path("parent/A")), url_of(tree.path("parent/b"))},
        {QUrl("https://example.com/photos/")},
        {url_of(tree.path("parent/missing"))},
    };
    // Each list goes to both entries, so neither can accept what the other refuses.
    for (const QList<QUrl>& urls : refused) {
        drop(app->parent_entry, urls);
        drop(app->output_entry, urls);
        EXPECT_EQ(app->parent_entry->text(), native) << urls.front().toString().toStdString();
        EXPECT_EQ(app->output_entry->text(), QDir::toNativeSeparators(q(tree.text("parent/A"))));
    }
    // The two lines are those of the accepted drops; the eight refused ones added none.
    EXPECT_EQ(log_messages().size(), 2U);

    // Text that names no item is dropped in as into any line entry.
    app->output_entry->clear();
    // This data carries text and no URLs, so drop() cannot send it. The entry was cleared before,
    // which makes the inserted text its whole content.
    QMimeData text;
    text.setText("/typed/by/hand");
    QDragEnterEvent enter({2, 2}, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(app->output_entry, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(2, 2), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(app->output_entry, &dropped);
    EXPECT_EQ(app->output_entry->text(), QString("/typed/by/hand"));
}

TEST_F(Form, TheListsAndTheHintFollowTheParentAsItIsTyped) {
    tree.set_mtime("parent/A", 1'700'000'000);
    tree.set_mtime("parent/b", 1'600'000'000);
    choose_mode("最新子文件夹 vs 历史");
    app->parent_entry->setFocus();
    QTest::keyClicks(app->parent_entry, parent());
    // Not at every key stroke: once typing pauses.
    EXPECT_EQ(app->baseline_combo->count(), 0);
    // Nothing leaves the entry or opens a list here, so the pause after the last key is the only
    // thing that can fill the lists.
    pump_until([this] { return app->baseline_combo->count() == 2; });
    EXPECT_EQ(app->mode_hint->text(), QString("最新：A"));
    // Focus still in the entry rules out a refresh caused by leaving it, and shows that the update
    // does not interrupt the typing.
    EXPECT_TRUE(app->parent_entry->hasFocus());

    // A hint too long for its place ends in "…"; its tool tip is always the whole text.
    app->mode_hint->grab();
    EXPECT_EQ(app->mode_hint->toolTip(), QString("最新：A"));
    tree.dir("parent/a folder whose name is far longer than the hint has room for");
    // Later than A's 1'700'000'000, so the long name becomes the newest and takes over the hint.
    tree.set_mtime("parent/a folder whose name is far longer than the hint has room for",
                   1'800'000'000);
    QTest::keyClick(app->parent_entry, Qt::Key_End);
    // A slash at the end changes the text but not the folder it names, which is enough to set off
    // another refresh; the count goes from 2 to 3.
    QTest::keyClicks(app->parent_entry, "/");
    pump_until([this] { return app->baseline_combo->count() == 3; });
    // Paints the label at its present width before the shortened text is read.
    app->mode_hint->grab();
    const QString whole = "最新：a folder whose name is far longer than the hint has room for";
    EXPECT_EQ(app->mode_hint->text(), whole);
    EXPECT_NE(app->mode_hint->shown_text(), whole);
    EXPECT_EQ(app->mode_hint->toolTip(), whole);
}

TEST_F(Form, EnterInTheFormStartsARunAndOnAButtonPressesIt) {
    // Enter on a focused button presses it.
    desktop->folder_answers = {parent()};
    button("浏览", 0)->setFocus();
    QTest::keyClick(button("浏览", 0), Qt::Key_Return);
    // Waits instead of checking at once, since the press may take effect only when the event loop
    // runs.
    pump_until([this] { return app->parent_entry->text() == parent(); });

    // Enter in the form is Start: without an output folder that is the error box.
    app->custom_ext_entry->setFocus();
    // This is the keypad's Enter, while the other presses use Return; both have to work. The
    // parent is filled by now, so only the missing output stops the start.
    QTest::keyClick(app->custom_ext_entry, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(desktop->messages.size(), 1U);
    EXPECT_EQ(desktop->messages[0].text, QString("请选择父文件夹与输出目录"));

    // In the log it means nothing.
    app->output_entry->setText(q(tree.text("out")));
    app->log_text->setFocus();
    // Both folders are filled in now, so a key that got past the log would start a run and disable
    // the start button.
    QTest::keyClick(app->log_text, Qt::Key_Return);
    EXPECT_TRUE(app->start_btn->isEnabled());

    app->hidden_var->setFocus();
    // On a check box Return starts the run, just as it does from a text entry.
    QTest::keyClick(app->hidden_var, Qt::Key_Return);
    EXPECT_FALSE(app->start_btn->isEnabled());
    EXPECT_EQ(log_messages().back(), "开始处理...");
    // The run must be over before the test's folders are removed. The button is waited for
    // separately because the window may learn of the end a little later than the runner.
    wait_until_idle();
    pump_until([this] { return app->start_btn->isEnabled(); });
}

TEST_F(Form, OptionsTakeEveryFieldTrimmed) {
    // The blanks go but "~" stays as typed: building the options does not expand it.
    app->parent_entry->setText(" ~/p ");
    app->output_entry->setText("\tout ");
    choose_mode("指定基准 vs 指定对比");
    choose(app->ftype_combo, "图片");
    app->custom_ext_entry->setText(" jpg, png ");
    app->preserve_var->setChecked(false);
    app->hidden_var->setChecked(false);
    app->dryrun_var->setChecked(true);
    app->skip_var->setChecked(true);
    app->baseline_combo->set_value(" base ");
    app->compare_combo->set_value("cmp");

    const Options options = app->_build_options();
    EXPECT_EQ(options.parent_dir, "~/p");
    EXPECT_EQ(options.output_dir, "out");
    // The options carry fixed keys in place of the labels on screen, so the visible wording and
    // the stored values can change apart from each other.
    EXPECT_EQ(options.compare_mode, "baseline_vs_compare");
    EXPECT_EQ(options.file_type, "image");
    // Only the outer blanks are trimmed; the one after the comma is left for whoever splits the
    // list.
    EXPECT_EQ(options.custom_exts_csv, "jpg, png");
    EXPECT_FALSE(options.preserve_structure);
    EXPECT_FALSE(options.exclude_hidden);
    EXPECT_TRUE(options.dry_run);
    EXPECT_TRUE(options.skip_existing);
    EXPECT_EQ(options.baseline_folder, "base");
    EXPECT_EQ(options.compare_folder, "cmp");
}

TEST_F(Form, StartWithoutBothFoldersShowsAnErrorAndStartsNothing) {
    // A line already in the log shows that a refused start neither adds to it nor clears it.
    app->_append_log("before");
    // A parent of blanks alone counts as missing, a filled parent does not make up for an empty
    // output, and both may be missing at once.
    for (const auto& [parent_text, output_text] :
         {std::pair{"   ", "out"}, std::pair{"p", ""}, std::pair{"", ""}}) {
        app->parent_entry->setText(parent_text);
        app->output_entry->setText(output_text);
        click(app->start_btn);
    }
    ASSERT_EQ(desktop->messages.size(), 3U);
    for (const FakeDesktop::Message& message : desktop->messages) {
        EXPECT_EQ(message.kind, MessageKind::error);
        EXPECT_EQ(message.title, QString("错误"));
        EXPECT_EQ(message.text, QString("请选择父文件夹与输出目录"));
    }
    EXPECT_FALSE(app->_runner.is_running());
    EXPECT_EQ(log_messages(), std::vector<std::string>{"before"});
    EXPECT_TRUE(app->start_btn->isEnabled());
    EXPECT_FALSE(app->cancel_btn->isEnabled());
    EXPECT_EQ(app->status_var->text(), QString("就绪"));
    // A refused start must not record an output folder, since the open button prefers the recorded
    // one to the typed text.
    EXPECT_FALSE(app->_last_output_dir.has_value());
}

TEST_F(Form, StartSwitchesToTheRunningStateAtOnce) {
    // The buttons and the manifest are set by hand to look like the end of an earlier run, so the
    // checks below can see the new start take them back.
    app->open_btn->setEnabled(true);
    app->export_btn->setEnabled(true);
    app->_last_manifest = "/previous/manifest.csv";
    // A missing parent is not caught at the start, which only asks for filled fields; the run
    // itself finds it and fails.
    app->parent_entry->setText(q(tree.text("missing")));
    app->output_entry->setText(" " + q(tree.text("out")) + " ");
    click(app->start_btn);

    // Everything from here to the pump is read before the event loop runs again, so it shows what
    // the click alone changed.
    EXPECT_EQ(log_messages(), std::vector<std::string>{"开始处理..."});
    EXPECT_EQ(app->status_var->text(), QString("扫描中..."));
    EXPECT_FALSE(app->start_btn->isEnabled());
    EXPECT_TRUE(app->cancel_btn->isEnabled());
    EXPECT_FALSE(app->open_btn->isEnabled());
    EXPECT_FALSE(app->export_btn->isEnabled());
    EXPECT_TRUE(app->progress->is_busy());
    EXPECT_FALSE(app->_last_manifest.has_value());
    EXPECT_EQ(app->_last_output_dir, tree.text("out"));

    pump_until([this] { return app->start_btn->isEnabled(); });
    EXPECT_EQ(app->status_var->text(), QString("失败：父文件夹不存在或不是目录"));
    // The run failed on its parent, so it must not have created the output folder.
    EXPECT_FALSE(fs::exists(tree.path("out")));
}

TEST_F(Form, StopWhileIdleDoesNothing) {
    // The button is disabled while idle, and a disabled one would swallow the click; enabling it
    // lets the click reach the handler.
    app->cancel_btn->setEnabled(true);
    click(app->cancel_btn);
    EXPECT_TRUE(app->log_text->toPlainText().isEmpty());
    EXPECT_EQ(app->status_var->text(), QString("就绪"));
}

TEST_F(Form, OpenOutputPrefersTheFolderOfTheLastStartedRun) {
    app->open_btn->setEnabled(true);
    click(app->open_btn);
    EXPECT_TRUE(desktop->openings().isEmpty()) << "no folder, nothing opened";

    app->output_entry->setText("  typed/out ");
    click(app->open_btn);
    // The typed text stays in the entry, so the second opening shows that the recorded folder
    // wins. The first one used the typed path with its blanks removed.
    app->_last_output_dir = "/runs/out";
    click(app->open_btn);
    EXPECT_EQ(desktop->openings(), (QStringList{opening_of("typed/out"), opening_of("/runs/out")}));
}

// Puts the form in the state after a run that wrote a manifest: the file exists, the window knows
// its path and the export button can be pressed.
class Export : public Form {
protected:
    Export() {
        // The byte order mark and the CR LF would reveal a copy made as text. The hex escape ends
        // before "source_path" only because s is no hex digit; a header starting with a to f would
        // be absorbed into it.
        manifest = tree.file("out/增量清单_20240102_030405.csv", "\xEF\xBB\xBFsource_path\r\n");
        // An old time with a fraction exposes both a copy stamped with the present and one cut to
        // whole seconds. The 123 ms fit the 100 ns steps of Windows exactly.
        tree.set_mtime("out/增量清单_20240102_030405.csv", 1'500'000'000, 123'000'000);
        fs::permissions(manifest, fs::perms::owner_read | fs::perms::owner_write);
        app->_last_manifest = path_text(manifest);
        app->export_btn->setEnabled(true);
    }

    void expect_nothing_to_export() {
        // The assertion keeps messages[0] in range, but it leaves only this helper, not the
        // calling test, so the tests call it last.
        ASSERT_EQ(desktop->messages.size(), 1U);
        EXPECT_EQ(desktop->messages[0].kind, MessageKind::information);
        EXPECT_EQ(desktop->messages[0].title, QString("提示"));
        EXPECT_EQ(desktop->messages[0].text, QString("当前没有可导出的清单"));
        EXPECT_TRUE(desktop->save_requests.empty());
    }

    fs::path manifest;
};

TEST_F(Export, CopiesTheManifestWithItsTimesAndPermissions) {
    const fs::path saved = tree.path("saved/copy.csv");
    fs::create_directories(saved.parent_path());
    // The old content has 28 characters against the manifest's 16 bytes, so a copy that overwrote
    // without truncating would leave a tail behind.
    tree.file("saved/copy.csv", "old content that is replaced");
    desktop->save_answer = q(testing::text_of(saved));
    click(app->export_btn);

    ASSERT_EQ(desktop->save_requests.size(), 1U);
    const FakeDesktop::SaveRequest& request = desktop->save_requests[0];
    EXPECT_EQ(request.title, QString("另存增量清单"));
    EXPECT_EQ(request.default_suffix, QString("csv"));
    EXPECT_EQ(request.filters, QStringList({"CSV (*.csv)", "所有文件 (*)"}));
    // Only the file name is proposed, without the folder the manifest lies in.
    EXPECT_EQ(request.proposed_name, QString("增量清单_20240102_030405.csv"));

    EXPECT_EQ(read_file(saved), "\xEF\xBB\xBFsource_path\r\n");
    // The manifest's time is far in the past, so equal times mean that it was carried over.
    EXPECT_EQ(fs::last_write_time(saved), fs::last_write_time(manifest));
    EXPECT_EQ(read_file(manifest), "\xEF\xBB\xBFsource_path\r\n");
    EXPECT_EQ(fs::status(saved).permissions(), fs::status(manifest).permissions());
    EXPECT_EQ(log_messages(), std::vector<std::string>{"清单已保存：" + testing::text_of(saved)});
    EXPECT_TRUE(desktop->messages.empty());
}

// A cancelled save does nothing; a failed one says why in an error box and never claims the
// manifest was saved.
TEST_F(Export, CancelledSaveDoesNothingAndAFailedOneSaysWhy) {
    // No answer is set, which stands for a cancelled dialog. The request is still recorded, hence
    // two of them after the second click.
    click(app->export_btn);
    EXPECT_TRUE(desktop->messages.empty());

    desktop->save_answer = q(tree.text("no/such/folder/copy.csv"));
    click(app->export_btn);
    EXPECT_EQ(desktop->save_requests.size(), 2U);
    EXPECT_TRUE(app->log_text->toPlainText().isEmpty());
    ASSERT_EQ(desktop->messages.size(), 1U);
    EXPECT_EQ(desktop->messages[0].kind, MessageKind::error);
    EXPECT_EQ(desktop->messages[0].title, QString("错误"));
    EXPECT_TRUE(desktop->messages[0].text.contains(q(tree.text("no/such/folder"))))
        << desktop->messages[0].text.toStdString();
    // The missing folders on the way to the chosen path are reported, not created.
    EXPECT_FALSE(fs::exists(tree.path("no")));
}

TEST_F(Export, WithoutAManifestThereIsNothingToExport) {
    app->_last_manifest.reset();
    click(app->export_btn);
    expect_nothing_to_export();
}

TEST_F(Export, ADeletedManifestIsNothingToExport) {
    // The window still holds the path, so the file itself has to be looked for when the button is
    // pressed, before any save dialog opens.
    fs::remove(manifest);
    click(app->export_btn);
    expect_nothing_to_export();
}

}  // namespace
}  // namespace quelvar::testing
