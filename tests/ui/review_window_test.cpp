// The review before a run: the window's 预览, the review window over a real scan and over a
// large synthetic one, and the run the review starts.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include "core/paths.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/ui/synthetic_review.hpp"
#include "tests/ui/window_harness.hpp"
#include "ui/choice_box.hpp"
#include "ui/folder_entry.hpp"
#include "ui/review_table_model.hpp"
#include "ui/review_window.hpp"

namespace fs = std::filesystem;

namespace quelvar::testing {
namespace {

// Lays out two month folders on disk, enters them in the form and presses the preview button, then
// checks the resulting review through its tables, labels and exported file. The preview finishes
// while events are pumped, so tests wait for app->review_window to be set before reading it, and
// for it to become null again after closing or starting a copy. One pair of photos shares a name
// apart from letter case but differs in size, which drives the verdicts and warnings. The last
// test needs no disk or main window: it feeds a generated review straight to the review window to
// check counts, filtering and sorting at scale.
class ReviewInWindow : public WindowTest {
protected:
    ReviewInWindow() {
        tree.file("parent/2024-01/a.jpg", "a");
        tree.file("parent/2024-01/IMG_1.JPG", "one photo");
        tree.file("parent/2024-02/b.jpg", "bb");
        tree.file("parent/2024-02/img_1.jpg", "another photo");
        tree.file("parent/2024-02/sub/c.png", "c");
        tree.file("parent/2024-02/notes.txt", "n");
        app->parent_entry->setText(q(tree.text("parent")));
        app->output_entry->setText(q(tree.text("out")));
        choose(app->ftype_combo, "图片");
    }
    // Runs before the members are destroyed, so no run is still using the files when tree goes
    // away.
    ~ReviewInWindow() override { wait_until_idle(); }

    // Returns the window's own pointer, which is null if no review appeared; callers assert on it
    // before use. The pointer is stale once the review closes or is replaced.
    ReviewWindow* preview() {
        click(app->preview_btn);
        pump_until([this] { return app->review_window != nullptr; });
        return app->review_window.data();
    }

    TempTree tree;
};

// The rows of a table as "folder|path|third column".
std::vector<std::string> rows_of(const QTableView* view) {
    std::vector<std::string> rows;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        std::string text;
        // The last column differs by table and by review: the destination for copies compared by
        // name, the note for copies compared by content, the reason for files left out.
        for (int column : {0, 1, model->columnCount() - 1}) {
            // The bar depends on the text so far, not on the new value, so an empty last column
            // still leaves a trailing bar, as in "2024-01|a.jpg|".
            if (!text.empty()) text += "|";
            text += model->index(row, column).data().toString().toStdString();
        }
        rows.push_back(text);
    }
    return rows;
}

TEST_F(ReviewInWindow, PreviewShowsEveryVerdictAndWritesNothing) {
    ReviewWindow* review = preview();
    ASSERT_NE(review, nullptr);
    EXPECT_FALSE(fs::exists(tree.path("out")));
    EXPECT_TRUE(app->start_btn->isEnabled());
    EXPECT_FALSE(app->open_btn->isEnabled());
    // The duration is compared as exact text, so this relies on the harness giving the run the
    // same elapsed time on each execution.
    EXPECT_EQ(app->status_var->text(), QString("预览完成（3.0s）"));
    EXPECT_EQ(log_messages().front(), "开始预览...");
    // a.jpg, b.jpg and sub/c.png hold 1 + 2 + 1 = 4 bytes; the two photos that share a name and
    // notes.txt are not counted.
    EXPECT_EQ(log_messages().at(2), "预览：将拷贝 3 个文件，共 4 B");

    EXPECT_EQ(review->tabs->tabText(0), QString("将拷贝（3）"));
    EXPECT_EQ(review->tabs->tabText(1), QString("不拷贝（3）"));
    // Destinations below the output folder, the whole path in the tool tip.
    const fs::path out = resolve_path(tree.path("out"));
    // The sort fixes the row order for the comparison below and puts a.jpg in row 0, where its
    // tool tip is read afterwards.
    review->copied_view->sortByColumn(ReviewTableModel::COPIED_PATH, Qt::AscendingOrder);
    // Expected destinations are joined as paths so that they carry the platform's separator, while
    // the path column uses forward slashes.
    EXPECT_EQ(rows_of(review->copied_view),
              (std::vector<std::string>{
                  "2024-01|a.jpg|" + path_text(to_path("2024-01") / "a.jpg"),
                  "2024-02|b.jpg|" + path_text(to_path("2024-02") / "b.jpg"),
                  "2024-02|sub/c.png|" + path_text(to_path("2024-02") / "sub" / "c.png")}));
    EXPECT_EQ(review->copied_model->index(0, ReviewTableModel::COPIED_DESTINATION)
                  .data(Qt::ToolTipRole)
                  .toString(),
              q(path_text(out / "2024-01" / "a.jpg")));
    // The files left out show their time too.
    EXPECT_EQ(review->skipped_model->headerData(ReviewTableModel::SKIPPED_TIME, Qt::Horizontal)
                  .toString(),
              QString("修改时间"));
    // The files were just created, so their times vary from run to run and only the presence of a
    // text can be checked.
    EXPECT_FALSE(review->skipped_model->index(0, ReviewTableModel::SKIPPED_TIME)
                     .data()
                     .toString()
                     .isEmpty());
    // Two rows belong to 2024-02, so the expected order also needs img_1.jpg to come before
    // notes.txt within the folder.
    review->skipped_view->sortByColumn(ReviewTableModel::SKIPPED_FOLDER, Qt::AscendingOrder);
    // IMG_1.JPG and img_1.jpg count as one name despite their case. Each is left out because of
    // the other, so neither of them is copied.
    EXPECT_EQ(rows_of(review->skipped_view),
              (std::vector<std::string>{"2024-01|IMG_1.JPG|文件名也在子文件夹 2024-02 中",
                                        "2024-02|img_1.jpg|文件名也在子文件夹 2024-01 中",
                                        "2024-02|notes.txt|不符合文件类型或扩展名筛选"}));
    EXPECT_TRUE(review->warnings->isVisible());
    EXPECT_TRUE(review->warnings->text().startsWith(
        QString("警告：2 个文件将因同名而不拷贝，其中大小不同的 2 个很可能是不同的文件")))
        << review->warnings->text().toStdString();
    EXPECT_EQ(review->folder_table->rowCount(), 2);
    EXPECT_EQ(review->folder_table->item(1, 1)->text(), QString("2"));

    // Exported as the command line writes it.
    desktop->save_answer = q(tree.text("review.csv"));
    click(review->export_btn);
    EXPECT_EQ(desktop->save_requests.at(0).proposed_name, QString("增量预览.csv"));
    // The three bytes are the UTF-8 byte order mark. The hex escape ends at the "s"; a header
    // beginning with a to f would be read as part of it.
    EXPECT_TRUE(read_file(tree.path("review.csv")).starts_with("\xEF\xBB\xBFsource_folder,"));
    EXPECT_FALSE(fs::exists(tree.path("out")));

    click(review->close_btn);
    pump_until([this] { return app->review_window == nullptr; });
}

TEST_F(ReviewInWindow, SameNamesOfOtherSizesOfferAReviewThatComparesContents) {
    app->_use_hash_cache = false;  // the person's own cache stays out of the test
    ReviewWindow* by_name = preview();
    ASSERT_NE(by_name, nullptr);
    // The button exists only in some reviews, so the pointer is checked before the click; the
    // review by content below has none.
    ASSERT_NE(by_name->review_by_content_btn, nullptr);
    click(by_name->review_by_content_btn);
    // The two photos that share a name hold different bytes: both are copied now.
    pump_until([this] {
        // The first review is already open, so a null check alone could pass at once on the old
        // window. The count tells them apart: 3 files by name, 5 once both photos are added.
        return app->review_window != nullptr &&
               app->review_window->tabs->tabText(0) == QString("将拷贝（5）");
    });
    ReviewWindow* by_content = app->review_window.data();
    // The button also changes the form's own matching choice, not just this one review.
    EXPECT_EQ(app->match_combo->value(), QString("文件名/路径相同且内容相同"));
    EXPECT_EQ(by_content->review_by_content_btn, nullptr);
    // The copies whose names are elsewhere say why they are copied all the same.
    by_content->copied_view->sortByColumn(ReviewTableModel::COPIED_PATH, Qt::AscendingOrder);
    EXPECT_EQ(by_content->copied_model->headerData(ReviewTableModel::COPIED_NOTE, Qt::Horizontal)
                  .toString(),
              QString("说明"));
    // The order ignores case: IMG_1.JPG falls after b.jpg, where a plain byte order would put it
    // first. The two photos then tie on path and 2024-01 leads.
    EXPECT_EQ(
        rows_of(by_content->copied_view),
        (std::vector<std::string>{"2024-01|a.jpg|", "2024-02|b.jpg|",
                                  "2024-01|IMG_1.JPG|文件名也在子文件夹 2024-02 中，但内容不同",
                                  "2024-02|img_1.jpg|文件名也在子文件夹 2024-01 中，但内容不同",
                                  "2024-02|sub/c.png|"}));
    click(by_content->close_btn);
    pump_until([this] { return app->review_window == nullptr; });
}

TEST_F(ReviewInWindow, TheLatestFolderLeadsItsListsMarkedAndAnOldOneTouchedLastIsPointedOut) {
    // Set after the constructor has created the files, since adding entries to a folder updates
    // its modification time.
    tree.set_mtime("parent/2024-01", 2'000'000'000);  // touched after the newer month
    tree.set_mtime("parent/2024-02", 1'900'000'000);
    // Must come before the preview, which takes its options from the form at that moment.
    choose(app->mode_combo, "最新子文件夹 vs 历史");
    ReviewWindow* review = preview();
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->folder_table->item(0, 0)->text(), QString("2024-01（最新）"));
    EXPECT_EQ(review->folder_table->item(1, 0)->text(), QString("2024-02"));
    const std::string warnings = review->warnings->text().toStdString();
    // The match stops just before the first time, because the times that follow are not part of
    // what is checked here.
    EXPECT_NE(
        warnings.find("最新子文件夹：2024-01（按子文件夹自身的修改时间选出）。各子文件夹的修改"
                      "时间：2024-01（最新） "),
        std::string::npos)
        << warnings;
    // By time 2024-01 wins (2,000,000,000 against 1,900,000,000), by name 2024-02 is last. The
    // warning has to name both folders.
    EXPECT_NE(warnings.find("按修改时间最新的是 2024-01（"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("有改动），按名称排在最后的是 2024-02"), std::string::npos) << warnings;
    click(review->close_btn);
    pump_until([this] { return app->review_window == nullptr; });
}

TEST_F(ReviewInWindow, StartCopyRunsTheReviewedOptionsAndCopiesWhatItShowed) {
    ReviewWindow* review = preview();
    ASSERT_NE(review, nullptr);
    // Copied by value, because the review window is gone by the time the destinations are checked.
    std::vector<std::string> shown = review->review()->destinations;
    // The form may change while the review is open; the review starts what it showed.
    app->dryrun_var->setChecked(true);
    click(review->start_copy_btn);
    pump_until([this] { return app->review_window == nullptr; });
    wait_until_idle();
    // The end of the worker is not enough: the window must also have handled the final events
    // before its status and buttons can be read.
    pump_until([this] { return app->start_btn->isEnabled(); });
    EXPECT_EQ(app->status_var->text(), QString("完成（3.0s）"));
    for (const std::string& destination : shown) {
        EXPECT_TRUE(fs::is_regular_file(to_path(destination))) << destination;
    }
    EXPECT_FALSE(fs::exists(tree.path("out/2024-02/notes.txt")));
    EXPECT_TRUE(app->open_btn->isEnabled());
}

TEST_F(ReviewInWindow, ATreeChangedSinceThePreviewIsNotCopied) {
    ReviewWindow* review = preview();
    ASSERT_NE(review, nullptr);
    // One more picture passes the type filter, which takes the candidates from 3 to 4 and makes
    // the reviewed result out of date.
    tree.file("parent/2024-02/new.jpg", "new");
    click(review->start_copy_btn);
    pump_until([this] { return app->start_btn->isEnabled() && !app->_runner.is_running(); });
    ASSERT_EQ(desktop->messages.size(), 1U);
    EXPECT_TRUE(
        desktop->messages[0].text.startsWith(QString("预览后文件夹已有变化（待拷贝的文件由 3 "
                                                     "个变为 4 个）")));
    // The change is detected before anything is written, so not even the output folder exists.
    EXPECT_FALSE(fs::exists(tree.path("out")));
}

// Enter in the filter filters at once; the copy starts only when 开始拷贝 itself is pressed.
TEST_F(ReviewInWindow, EnterFiltersAndNeverStartsTheCopyByItself) {
    ReviewWindow* review = preview();
    ASSERT_NE(review, nullptr);
    review->filter_entry->setFocus();
    QTest::keyClicks(review->filter_entry, "b.jpg");
    QTest::keyClick(review->filter_entry, Qt::Key_Return);
    EXPECT_EQ(review->tabs->tabText(0), QString("将拷贝（1/3）"));
    review->copied_view->setFocus();
    // Qt reports the keypad's Enter as a different key from Return, so it is tried as well, this
    // time from the table.
    QTest::keyClick(review->copied_view, Qt::Key_Enter, Qt::KeypadModifier);
    // Something that should not happen cannot be waited for, so events run for a while to let a
    // wrongly started copy show itself.
    pump_for(200);
    EXPECT_FALSE(app->_runner.is_running());
    EXPECT_TRUE(review->isVisible());
    EXPECT_FALSE(fs::exists(tree.path("out")));

    review->start_copy_btn->setFocus();
    QTest::keyClick(review->start_copy_btn, Qt::Key_Return);
    pump_until([this] { return app->review_window == nullptr; });
    wait_until_idle();
    EXPECT_EQ(read_file(tree.path("out/2024-02/b.jpg")), "bb");
}

TEST_F(ReviewInWindow, ExportAsksWhichRowsWhileAFilterHidesSome) {
    ReviewWindow* review = preview();
    ASSERT_NE(review, nullptr);
    desktop->save_answer = q(tree.text("review.csv"));
    review->filter_entry->setText("2024-02");
    // Applies the filter directly, so the test does not depend on when a change of text would take
    // effect. It keeps the 2 copies and 2 left-out files of 2024-02; IMG_1.JPG stays hidden
    // although its reason mentions that folder.
    review->apply_filter();

    desktop->choice_answers = {-1};  // 取消: nothing is asked or written after it
    click(review->export_btn);
    EXPECT_TRUE(desktop->save_requests.empty());
    ASSERT_EQ(desktop->choices_asked.size(), 1U);
    EXPECT_EQ(
        desktop->choices_asked[0].text,
        QString("筛选后显示 4 个文件（共 6 个）。导出哪些文件？|全部 6 个文件|筛选出的 4 个文件"));

    // Answers are positions among the offered choices: 0 exports all 6 files, 1 the 4 filtered
    // ones.
    desktop->choice_answers = {1};
    click(review->export_btn);
    const std::string filtered = read_file(tree.path("review.csv"));
    // One header line plus one line per exported file.
    EXPECT_EQ(std::count(filtered.begin(), filtered.end(), '\n'), 1 + 4);
    // With its comma, this is how a row from the other folder would begin.
    EXPECT_EQ(filtered.find("2024-01,"), std::string::npos);

    desktop->choice_answers = {0};
    click(review->export_btn);
    const std::string all = read_file(tree.path("review.csv"));
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1 + 6);

    // Without a filter there is nothing to ask.
    review->filter_entry->clear();
    review->apply_filter();
    click(review->export_btn);
    // Both totals are 3 for different reasons: the questions were answered with -1, 1 and 0, while
    // files were requested for 1, 0 and this unfiltered export. The cancelled one never reached
    // the save dialog.
    EXPECT_EQ(desktop->choices_asked.size(), 3U);
    EXPECT_EQ(desktop->save_requests.size(), 3U);
}

TEST(ReviewWindowScale, OpensFiltersAndSortsAHundredThousandRows) {
    ReviewWindow window(synthetic_review(100'000), {}, {});
    window.show();
    // Files 0, 3, up to 99999 are left out, which makes 33334, and the other 66666 are copied.
    EXPECT_EQ(window.tabs->tabText(0), QString("将拷贝（66666）"));
    EXPECT_EQ(window.tabs->tabText(1), QString("不拷贝（33334）"));

    window.filter_entry->setText("img_4242");  // letter case ignored
    window.apply_filter();
    // IMG_4242 and IMG_42420 to IMG_42429, of which those not divisible by 3 are copied.
    EXPECT_EQ(window.copied_model->rowCount(), 6);
    // Of the 11 matches, 4242, 42420, 42423, 42426 and 42429 are divisible by 3 and so left out;
    // the other 6 are copied.
    EXPECT_EQ(window.skipped_model->rowCount(), 5);
    EXPECT_EQ(window.tabs->tabText(0), QString("将拷贝（6/66666）"));
    // A folder's name keeps its own files; with the reason chosen, those it decides as well.
    window.filter_entry->setText("folder3");
    window.apply_filter();
    // Left-out files in folder3 are 3, 33, up to 99993: 3334 of them.
    EXPECT_EQ(window.skipped_model->rowCount(), 3334);
    window.filter_column_actions.back()->setChecked(true);  // 原因, filtered at once
    // The added 3333 are files 12, 42, up to 99972: they lie in folder2 and are left out because
    // of folder3. No file falls in both groups, so the counts add up.
    EXPECT_EQ(window.skipped_model->rowCount(), 3333 + 3334);

    window.filter_entry->clear();
    window.apply_filter();
    window.copied_view->sortByColumn(ReviewTableModel::COPIED_SIZE, Qt::DescendingOrder);
    const auto size_at = [&](int row) {
        // file_at turns a table row into an index into explanation.files, so the raw sizes are
        // compared rather than their displayed text.
        return window.review()->explanation.files[window.copied_model->file_at(row)].size;
    };
    // Checks neighbouring pairs at intervals of 997 rows, a sample instead of all 66666.
    for (int row = 1; row < window.copied_model->rowCount(); row += 997) {
        EXPECT_GE(size_at(row - 1), size_at(row));
    }
    window.copied_view->sortByColumn(ReviewTableModel::COPIED_PATH, Qt::AscendingOrder);
    const QString first =
        window.copied_model->index(0, ReviewTableModel::COPIED_PATH).data().toString();
    const QString second =
        window.copied_model->index(1, ReviewTableModel::COPIED_PATH).data().toString();
    EXPECT_LE(first.toLower(), second.toLower());
    // Folder numbers have no leading zeros, so only dir0 itself starts with "dir0", and it sorts
    // ahead of dir1 to dir96.
    EXPECT_TRUE(first.startsWith(QString("dir0/"))) << first.toStdString();
}

}  // namespace
}  // namespace quelvar::testing
