// Times the window's event display: the events of a copy run of N files (one "progress" per
// file, a log line for the first, every 100th and the last) are queued at once and shown
// by one tick of the pump, the worst case of a window that fell behind its worker.
//
//   quelvar_ui_pump_bench [files=200000]

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include "tests/ui/tools/offscreen.hpp"
#include "ui/app.hpp"

int main(int argc, char** argv) {
    quelvar::tools::prefer_offscreen();
    quelvar::tools::use_private_settings();
    QApplication application(argc, argv);
    const std::int64_t files = argc > 1 ? std::atoll(argv[1]) : 200000;

    quelvar::App app;
    app.root->show();
    if (!QTest::qWaitForWindowExposed(app.root.get())) return 1;

    using quelvar::UiEvent;
    long long events = 0;
    auto put = [&](std::string kind, quelvar::Payload payload) {
        app._events_queue->put(UiEvent{std::move(kind), std::move(payload)});
        ++events;
    };
    put("phase", {{"name", std::string("copy")}, {"total", files}});
    for (std::int64_t i = 1; i <= files; ++i) {
        put("progress", {{"current", i}, {"total", files}});
        if (i == 1 || i == files || i % 100 == 0) {
            put("log", {{"text", "拷贝进度：" + std::to_string(i) + "/" + std::to_string(files)}});
        }
    }

    const auto start = std::chrono::steady_clock::now();
    app._pump_events();
    const double tick =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto paint_start = std::chrono::steady_clock::now();
    QApplication::processEvents();
    const double paint =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - paint_start).count();

    std::printf(
        "%lld files: one tick showing all %lld events took %.3f s (%.2f us per event); "
        "the repaint after it %.3f s\n",
        static_cast<long long>(files), events, tick, tick * 1e6 / static_cast<double>(files),
        paint);
    return 0;
}
