// Renders the window after a short real run into a PNG, for the README.
//
//   quelvar_window_screenshot docs/window.png            after a finished run
//   quelvar_window_screenshot docs/window-stopped.png stopped   after Stop
//   quelvar_window_screenshot docs/window-dialog.png dialog     with Qt's save dialog open
//   quelvar_window_screenshot docs/window-closing.png closing   asked to close while copying
//   quelvar_window_screenshot docs/window-latest.png latest     an old month touched last

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include "core/paths.hpp"
#include "tests/ui/tools/offscreen.hpp"
#include "ui/app.hpp"
#include "ui/choice_box.hpp"
#include "ui/elided_label.hpp"
#include "ui/folder_entry.hpp"
#include "ui/translations.hpp"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// Three monthly photo dumps; the newest holds a few pictures the others lack.
void make_demo_tree(const fs::path& parent) {
    const char* months[] = {"2024-05", "2024-06", "2024-07"};
    for (int m = 0; m < 3; ++m) {
        for (int i = 1; i <= 40 * (m + 1); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
            write(parent / months[m] / quelvar::to_path("相机") / name, name);
        }
        // Where folder times cannot be set (Windows' runtime library), creation order and the
        // names still make the last month the newest.
        std::error_code ignored;
        fs::last_write_time(parent / months[m],
                            fs::file_time_type::clock::now() - std::chrono::hours(24 * (3 - m)),
                            ignored);
    }
}

// Nobody is there to answer a dialog; a failed run must not wait for one.
class NoPerson final : public quelvar::Desktop {
public:
    QString pick_folder(QWidget*, const QString&) override { return {}; }
    QString pick_save_file(QWidget*, const QString&, const QString&, const QStringList&,
                           const QString&) override {
        return {};
    }
    QString pick_open_file(QWidget*, const QString&, const QStringList&) override { return {}; }
    void show_message(QWidget*, quelvar::MessageKind, const QString& title,
                      const QString& text) override {
        std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(),
                     text.toLocal8Bit().constData());
    }
    bool confirm(QWidget*, const QString&, const QString&) override { return false; }
    int choose(QWidget*, const QString&, const QString&, const QStringList&) override { return -1; }
    void shell_open(const QString&) override {}
    void start_detached(const QString&, const QStringList&) override {}
};

// Draws `shown` over the middle of `picture`.
void draw_over(QPixmap& picture, const QPixmap& shown) {
    QPainter painter(&picture);
    painter.drawPixmap((picture.width() - shown.width()) / 2,
                       (picture.height() - shown.height()) / 2, shown);
}

// The question asked when the window is closed while files are being copied, over a window
// part way through a copy whose bar has moved into a large file. The run is held at its start
// and the copy's events are put in its place, so that the moment stays still for the picture.
int closing_scene(int argc, char** argv) {
    quelvar::tools::prefer_offscreen();
    quelvar::tools::use_private_settings();
    QApplication application(argc, argv);
    quelvar::install_qt_translations(application);
    auto held = std::make_shared<std::atomic<bool>>(true);
    quelvar::Clock clock;
    clock.steady = [held, steady = clock.steady] {
        while (held->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return steady();
    };
    int result = 1;
    {
        quelvar::App app(std::make_unique<NoPerson>(), clock);
        app.root->resize(app.root->minimumSize());
        app.root->show();
        app.parent_entry->setText(QString::fromUtf8("/media/相机备份"));
        app.output_entry->setText(QString::fromUtf8("/media/增量输出"));
        app.mode_combo->setCurrentIndex(1);
        emit app.mode_combo->activated(1);
        app.mode_hint->setText(QString::fromUtf8("最新：2024-07"));
        app.start_btn->click();
        constexpr std::uint64_t MiB = 1 << 20;
        for (quelvar::UiEvent event : {
                 quelvar::log_event(
                     "扫描完成：子文件夹 3 个；扫描文件 48210；纳入比较 48210；候选 1530"),
                 quelvar::log_event("最新子文件夹：2024-07"),
                 quelvar::copy_phase_event(1530, 9100 * MiB),
                 quelvar::log_event("拷贝进度：1/1530"),
                 quelvar::log_event("拷贝进度：100/1530"),
                 quelvar::log_event("拷贝进度：1500/1530"),
                 quelvar::progress_event(1507, 1530, 6350 * MiB, 9100 * MiB),
                 quelvar::copy_bytes_event(6420 * MiB, 9100 * MiB),
             }) {
            app._events_queue->put(std::move(event));
        }
        QTest::qWait(300);
        // The events came all at once; the pace is that of a copy from a camera's card.
        app.pace_label->setText(QString::fromUtf8("86.2 MB/秒  剩余 00:31"));
        QPixmap picture = app.root->grab();
        QMessageBox box(QMessageBox::Question, QString::fromUtf8("提示"),
                        QString::fromUtf8(quelvar::CLOSE_WHILE_COPYING_QUESTION),
                        QMessageBox::Ok | QMessageBox::Cancel, app.root.get());
        box.setDefaultButton(QMessageBox::Cancel);
        box.show();
        QTest::qWait(300);
        draw_over(picture, box.grab());
        box.hide();
        result = picture.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        app.cancel_btn->click();
        held->store(false);
        if (!QTest::qWaitFor([&] { return !app._runner.is_running(); }, 10000)) result = 1;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string scene = argc == 3 ? argv[2] : "";
    if (argc < 2 || argc > 3 ||
        (scene != "" && scene != "stopped" && scene != "dialog" && scene != "closing" &&
         scene != "latest")) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [stopped|dialog|closing|latest]\n", argv[0]);
        return 2;
    }
    if (scene == "closing") return closing_scene(argc, argv);
    quelvar::tools::prefer_offscreen();
    quelvar::tools::use_private_settings();
    QApplication application(argc, argv);
    quelvar::install_qt_translations(application);

    // A fixed, short folder name, since the picture shows it. Names go through to_path: a
    // narrow literal would be read in the Windows code page, not as UTF-8.
    const fs::path base = fs::temp_directory_path() / "quelvar-demo";
    std::error_code ignored;
    fs::remove_all(base, ignored);
    const fs::path parent = base / quelvar::to_path("照片备份");
    make_demo_tree(parent);

    int result = 1;
    {
        quelvar::App app(std::make_unique<NoPerson>());
        app.root->resize(app.root->minimumSize());
        app.root->show();
        app.parent_entry->setText(QString::fromStdString(quelvar::path_text(parent)));
        app.output_entry->setText(
            QString::fromStdString(quelvar::path_text(base / quelvar::to_path("增量输出"))));
        if (scene == "latest") {
            // The first month was touched today (a photo edited in place), so it is the newest
            // by time while the last month is the last by name.
            fs::last_write_time(parent / "2024-05", fs::file_time_type::clock::now(), ignored);
        }
        app.mode_combo->setCurrentIndex(1);
        emit app.mode_combo->activated(1);
        app._refresh_subfolders_list();
        if (scene == "latest") {
            QTest::qWait(200);
            result = app.root->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
            fs::remove_all(base, ignored);
            return result;
        }
        app.start_btn->click();
        if (scene == "stopped") app.cancel_btn->click();
        if (QTest::qWaitFor([&] { return app.start_btn->isEnabled(); }, 60000)) {
            app.start_btn->setFocus();
            QTest::qWait(200);
            QPixmap picture = app.root->grab();
            if (scene == "dialog") {
                // Qt's own save dialog, as the export command opens it on a desktop without
                // a native one, drawn over the middle of the window.
                QFileDialog dialog(app.root.get(), QString::fromUtf8("另存增量清单"));
                dialog.setOption(QFileDialog::DontUseNativeDialog);
                dialog.setAcceptMode(QFileDialog::AcceptSave);
                dialog.setNameFilters(
                    {QStringLiteral("CSV (*.csv)"), QString::fromUtf8("所有文件 (*)")});
                dialog.setDirectory(QString::fromStdString(quelvar::path_text(base)));
                dialog.resize(640, 400);
                dialog.show();
                QTest::qWait(300);
                draw_over(picture, dialog.grab());
            }
            result = picture.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        }
        if (!QTest::qWaitFor([&] { return !app._runner.is_running(); }, 10000)) result = 1;
    }
    fs::remove_all(base, ignored);
    return result;
}
