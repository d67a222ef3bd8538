// Renders the review of a real preview into a PNG, for the README: a year of photo dumps from
// two cameras whose counters repeat from month to month, compared by names or, given a
// matching value, as it says.
//
//   quelvar_review_screenshot docs/review.png
//   quelvar_review_screenshot docs/review-content.png name+content

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <QApplication>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "core/paths.hpp"
#include "tests/ui/tools/offscreen.hpp"
#include "ui/app.hpp"
#include "ui/choice_box.hpp"
#include "ui/folder_entry.hpp"
#include "ui/review_table_model.hpp"
#include "ui/review_window.hpp"
#include "ui/translations.hpp"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// Twelve months; each camera starts its counter again, so most names repeat with another
// size; a few clips and one photo of each month are the month's own; every month has hidden
// thumbnails.
void make_photo_tree(const fs::path& parent) {
    for (int month = 1; month <= 12; ++month) {
        char folder[16];
        std::snprintf(folder, sizeof folder, "2024-%02d", month);
        const fs::path dump = parent / folder;
        for (int i = 1; i <= 30; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
            write(dump / name, std::string(static_cast<std::size_t>(1000 * month + i), 'p'));
            std::snprintf(name, sizeof name, "DSC%05d.JPG", i);
            write(dump / quelvar::to_path("相机2") / name,
                  std::string(static_cast<std::size_t>(2000 * month + i), 'd'));
        }
        char own[48];
        std::snprintf(own, sizeof own, "VID_2024%02d15_1830.MOV", month);
        write(dump / own, std::string(static_cast<std::size_t>(300000 + month), 'v'));
        write(dump / ".thumbnails" / "t1.jpg", "t");
        // The same two photos imported again every month: the same bytes under the same names.
        write(dump / "IMG_9001.JPG", std::string(4321, 's'));
        write(dump / "IMG_9002.JPG", std::string(4322, 's'));
        std::error_code ignored;
        fs::last_write_time(
            dump, fs::file_time_type::clock::now() - std::chrono::hours(24 * (13 - month)),
            ignored);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [name|name+content|content]\n", argv[0]);
        return 2;
    }
    quelvar::tools::prefer_offscreen();
    quelvar::tools::use_private_settings();
    QApplication application(argc, argv);
    quelvar::install_qt_translations(application);

    const fs::path base = fs::temp_directory_path() / "quelvar-review-demo";
    std::error_code ignored;
    fs::remove_all(base, ignored);
    const fs::path parent = base / quelvar::to_path("照片");
    make_photo_tree(parent);

    int result = 1;
    {
        quelvar::App app;
        app._use_hash_cache = false;  // the person's own cache stays as it was
        if (argc == 3) {
            for (const auto& [key, label] : app._match_label_by_key) {
                if (key == argv[2]) app.match_combo->set_value(QString::fromStdString(label));
            }
        }
        app.root->show();
        app.parent_entry->setText(QString::fromStdString(quelvar::path_text(parent)));
        app.output_entry->setText(
            QString::fromStdString(quelvar::path_text(base / quelvar::to_path("增量"))));
        app.preview_btn->click();
        if (QTest::qWaitFor([&] { return app.review_window != nullptr; }, 60000)) {
            quelvar::ReviewWindow* review = app.review_window.data();
            review->resize(1100, 760);
            if (argc == 3) {
                // Compared by contents: the copies whose names are elsewhere say why.
                review->copied_view->sortByColumn(quelvar::ReviewTableModel::COPIED_PATH,
                                                  Qt::AscendingOrder);
            } else {
                review->tabs->setCurrentIndex(1);
                review->skipped_view->sortByColumn(quelvar::ReviewTableModel::SKIPPED_PATH,
                                                   Qt::AscendingOrder);
            }
            QTest::qWait(300);
            result = review->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
            review->close();
        }
        if (!QTest::qWaitFor([&] { return !app._runner.is_running(); }, 10000)) result = 1;
    }
    fs::remove_all(base, ignored);
    return result;
}
