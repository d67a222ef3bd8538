// Jobs kept for later: the form saved and opened as a job file, and the folders and jobs of
// the last runs that finished offered again.

#include <filesystem>
#include <string>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>

#include "core/record/job_file.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/ui/window_harness.hpp"
#include "ui/choice_box.hpp"
#include "ui/folder_entry.hpp"
#include "ui/recent_runs.hpp"

namespace fs = std::filesystem;

namespace quelvar::testing {
namespace {

class Jobs : public WindowTest {
protected:
    Jobs() {
        tree.dir("parent/2024-01");
        tree.dir("parent/2024-02");
    }

    // Every part of the form away from how the window starts.
    void fill_the_form() {
        app->parent_entry->setText(q(tree.text("parent")));
        app->output_entry->setText(q(tree.text("out")));
        choose(app->mode_combo, "指定基准 vs 指定对比");
        choose(app->ftype_combo, "视频");
        app->custom_ext_entry->setText("raw，dng");
        app->preserve_var->setChecked(false);
        app->hidden_var->setChecked(false);
        app->dryrun_var->setChecked(true);
        app->skip_var->setChecked(true);
        app->baseline_combo->set_value("2024-01");
        app->compare_combo->set_value("2024-02");
    }

    // The form as a job file holds it: equal texts, equal forms.
    std::string form() const { return job_file_text(app->_build_options()); }

    TempTree tree;
};

TEST_F(Jobs, ASavedJobOpensIntoTheWholeForm) {
    fill_the_form();
    const std::string filled = form();
    desktop->save_answer = q(tree.text("每月.quelvar-job"));
    app->_save_job();
    EXPECT_EQ(desktop->save_requests.at(0).default_suffix, QString("quelvar-job"));
    EXPECT_EQ(read_file(tree.path("每月.quelvar-job")), filled);

    // Another form, then the job again.
    app->parent_entry->clear();
    app->output_entry->setText("/elsewhere");
    choose(app->mode_combo, "全局唯一文件名（跨子文件夹）");
    app->preserve_var->setChecked(true);
    app->baseline_combo->set_value("");
    desktop->open_answer = q(tree.text("每月.quelvar-job"));
    app->_open_job();
    EXPECT_EQ(form(), filled);
    EXPECT_TRUE(app->bc_box->isVisible());
    EXPECT_EQ(items(app->baseline_combo), QStringList({"2024-01", "2024-02"}));
    EXPECT_EQ(log_messages(),
              (std::vector<std::string>{"任务已保存：" + tree.text("每月.quelvar-job"),
                                        "已打开任务：" + tree.text("每月.quelvar-job")}));
    EXPECT_TRUE(desktop->messages.empty());
}

TEST_F(Jobs, AJobFileThatHoldsNoJobLeavesTheFormAsItWas) {
    fill_the_form();
    const std::string filled = form();
    tree.file("damaged.quelvar-job",
              "{\"parent_dir\": \"/other\", \"preserve_structure\": \"no\"}");
    desktop->open_answer = q(tree.text("damaged.quelvar-job"));
    app->_open_job();
    ASSERT_EQ(desktop->messages.size(), 1U);
    EXPECT_EQ(desktop->messages[0].kind, MessageKind::error);
    EXPECT_EQ(desktop->messages[0].text, q("任务文件无法使用：" + tree.text("damaged.quelvar-job") +
                                           "（“preserve_structure”的值应为 true 或 false）"));
    EXPECT_EQ(form(), filled);
    EXPECT_TRUE(log_messages().empty());
}

TEST_F(Jobs, RecentFoldersAndJobsRestoreWhatFinishedRunsUsed) {
    fill_the_form();
    const Options older = app->_build_options();
    Options newer;
    newer.parent_dir = tree.text("parent");
    newer.output_dir = tree.text("out2");
    remember_finished_run(older);
    remember_finished_run(newer);
    app->_show_recent_folders();
    EXPECT_EQ(app->parent_entry->history(), QStringList{q(tree.text("parent"))});
    EXPECT_EQ(app->output_entry->history(),
              QStringList({q(tree.text("out2")), q(tree.text("out"))}));

    // A folder from the drop-down is taken as a chosen one.
    app->output_entry->clear();
    app->output_entry->history_menu()->actions().at(1)->trigger();
    EXPECT_EQ(app->output_entry->text(), q(tree.text("out")));
    EXPECT_EQ(log_messages().back(), "已选择输出目录：" + tree.text("out"));

    // A job restores the whole form, newest first.
    app->_fill_recent_jobs_menu();
    const QList<QAction*> jobs = app->recent_jobs_menu->actions();
    ASSERT_EQ(jobs.size(), 2);
    jobs.at(1)->trigger();
    EXPECT_EQ(form(), job_file_text(older));
    jobs.at(0)->trigger();
    EXPECT_EQ(form(), job_file_text(newer));
    EXPECT_FALSE(app->bc_box->isVisible());
}

TEST_F(Jobs, TheLastTenRunsAreKeptEachOnce) {
    for (int run = 0; run < 12; ++run) {
        Options options;
        options.parent_dir = "/p";
        options.output_dir = "/out" + std::to_string(run % 11);
        remember_finished_run(options);
    }
    // Into out0 to out10, then out0 again: the first out0 went with the eleventh run, and
    // comes back as the newest, which pushes out1 out.
    const QStringList outputs = recent_output_folders();
    ASSERT_EQ(outputs.size(), RECENT_RUNS_KEPT);
    EXPECT_EQ(outputs.front(), QString("/out0"));
    EXPECT_EQ(outputs.back(), QString("/out2"));
    EXPECT_EQ(recent_parent_folders(), QStringList{"/p"});
    EXPECT_EQ(recent_jobs().size(), static_cast<std::size_t>(RECENT_RUNS_KEPT));
    EXPECT_EQ(recent_jobs().front().output_dir, "/out0");
}

}  // namespace
}  // namespace quelvar::testing
