// SPDX-License-Identifier: MIT
// The yardstick of the start-up benchmark: a bare Qt Widgets window of the launcher's first
// size, with nothing behind it. It prints when its window is shown and the CPU time spent by
// the first turn of its event loop; with "--switches N" it also switches N times between two
// pages of a stacked widget and prints the median and 99th percentile of one switch painted.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double cpuMs()
{
    return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

void switchPages(QStackedWidget& pages, int count)
{
    std::vector<double> times;
    times.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        QElapsedTimer clock;
        clock.start();
        pages.setCurrentIndex((pages.currentIndex() + 1) % pages.count());
        pages.repaint();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times[std::min(times.size() - 1, static_cast<size_t>(q * times.size()))]; };
    std::printf("bare: page switch p50 %.3f ms p99 %.3f ms over %d\n", at(0.5), at(0.99), count);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int switches = 0;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--switches")); at >= 0 && at + 1 < arguments.size())
        switches = arguments.at(at + 1).toInt();

    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(1360, 816);
    auto* layout = new QVBoxLayout(&window);
    auto* pages = new QStackedWidget(&window);
    pages->addWidget(new QLabel(QStringLiteral("one"), pages));
    pages->addWidget(new QLabel(QStringLiteral("two"), pages));
    layout->addWidget(pages);
    window.show();
    std::printf("bare: window shown\n");
    std::fflush(stdout);
    QTimer::singleShot(0, &app, [pages, switches] {
        std::printf("bare: first event-loop turn, CPU %.1f ms\n", cpuMs());
        std::fflush(stdout);
        if (switches > 0)
            switchPages(*pages, switches);
    });
    return app.exec();
}
