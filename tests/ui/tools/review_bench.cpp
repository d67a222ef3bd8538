// Times the review window over a large review: how long it takes to open and show its first
// rows once the scan is done, to filter, to sort, and to scroll.
//
//   quelvar_review_bench [files=500000]        a review made in memory
//   (tests/ui/synthetic_review.hpp) quelvar_review_bench --tree PARENT [MODE]  the review of a real
//   scan of PARENT (its time shown apart)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "core/scan/compute_diff.hpp"
#include "tests/ui/synthetic_review.hpp"
#include "tests/ui/tools/offscreen.hpp"
#include "ui/review_table_model.hpp"
#include "ui/review_window.hpp"

namespace {

// The work runs on the calling thread between two readings of the steady clock, so changes to the
// system time cannot distort the result, and anything left outside the callable is not counted.
double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    quelvar::tools::prefer_offscreen();
    quelvar::tools::use_private_settings();
    QApplication application(argc, argv);

    quelvar::SharedReview review;
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--tree" && argc > 2) {
        // The output folder is named beside PARENT, not inside it: for /data/photos it is
        // /data/photos/../review-bench-out, which keeps it out of the scanned tree.
        const quelvar::Options options{.parent_dir = argv[2],
                                       .output_dir = std::string(argv[2]) + "/../review-bench-out",
                                       .compare_mode = argc > 3 ? argv[3] : "unique_name"};
        const double scan = seconds_of([&] {
            quelvar::ExplainedDiff explained = quelvar::explain_diff_on_threads(
                options, {}, quelvar::default_scan_threads(), quelvar::default_listing_threads());
            review = std::make_shared<quelvar::Review>(
                quelvar::Review{std::move(explained.diff), std::move(explained.explanation), {}});
        });
        std::printf("scan with its explanation: %.3f s\n", scan);
    } else {
        const auto files = static_cast<std::uint32_t>(first.empty() ? 500000 : std::atoll(argv[1]));
        review = quelvar::testing::synthetic_review(files);
    }
    const std::size_t rows = review->explanation.files.size();

    quelvar::ReviewWindow* window = nullptr;
    // The pointer is declared outside the callable because the later measurements all reuse this
    // one window, each starting from the state the one before left behind.
    const double open = seconds_of([&] {
        window = new quelvar::ReviewWindow(review, {}, {});
        window->show();
        // The callable returns nothing, so a window that never appears ends the process here
        // instead of returning from main.
        if (!QTest::qWaitForWindowExposed(window)) std::exit(1);
        QApplication::processEvents();
    });
    // Processing events inside the measured work makes the repaint that the new filter causes
    // count as well.
    const double filter = seconds_of([&] {
        window->filter_entry->setText(QStringLiteral("img_4242"));
        window->apply_filter();
        QApplication::processEvents();
    });
    // Clearing the filter also brings back the full set of rows, so the sorts and the scrolling
    // below are not measured on the filtered few.
    const double unfilter = seconds_of([&] {
        window->filter_entry->clear();
        window->apply_filter();
        QApplication::processEvents();
    });
    const double sort_path = seconds_of([&] {
        window->copied_view->sortByColumn(quelvar::ReviewTableModel::COPIED_PATH,
                                          Qt::AscendingOrder);
        QApplication::processEvents();
    });
    // This sort starts from the path order left by the previous one, so swapping the two would
    // change what is measured.
    const double sort_size = seconds_of([&] {
        window->copied_view->sortByColumn(quelvar::ReviewTableModel::COPIED_SIZE,
                                          Qt::DescendingOrder);
        QApplication::processEvents();
    });
    // A hundred jumps across the whole table, each painted.
    QScrollBar* bar = window->copied_view->verticalScrollBar();
    const double scroll = seconds_of([&] {
        for (int step = 0; step < 100; ++step) {
            // The division comes first and is a whole number: with a maximum of 499970 the stride
            // is 4999, and the last jump, step 99, lands on 494901.
            bar->setValue(bar->maximum() / 100 * step);
            // repaint() paints at once, whereas update() would let Qt merge several jumps into one
            // painting.
            window->copied_view->viewport()->repaint();
        }
    });

    // Seconds for 100 jumps times 1000 and divided by 100 is a factor of 10, so 0.5 s prints as
    // 5.0 ms each.
    std::printf(
        "%zu rows (%llu to copy, %llu left out)\n"
        "open and first paint: %.3f s\n"
        "filter (both tables): %.3f s; clear the filter: %.3f s\n"
        "sort by path: %.3f s; by size: %.3f s\n"
        "100 scroll jumps, each painted: %.3f s (%.1f ms each)\n",
        rows, static_cast<unsigned long long>(window->copied_model->total_rows()),
        static_cast<unsigned long long>(window->skipped_model->total_rows()), open, filter,
        unfilter, sort_path, sort_size, scroll, scroll * 10.0);
    // The window has no parent to delete it, and widgets must be gone before the QApplication is
    // destroyed at the end of main.
    delete window;
    return 0;
}
