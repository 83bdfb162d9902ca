// SPDX-License-Identifier: MIT
// Prints, per page, how long a switch takes from the request until the window has painted it,
// for both interface styles, with the frame as the launcher builds it and a signed-in player;
// then the cost of the status refresh that one "online" message causes.
// Run with QT_QPA_PLATFORM=offscreen (or on a display); anything over 100 ms is slow.
#include "core/settings_store.h"
#include "ui/look.h"
#include "ui/main_frame.h"
#include "ui/page_ids.h"
#include "ui/style_sheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kq;

namespace {

int g_onlineCount = 100;

/// The GUI-thread time of one status message as the window sees it: the online count changes
/// and the coalesced refresh runs (median and 99th percentile of one refresh).
void statusRefresh(MainFrame& frame, int rounds)
{
    std::vector<double> times;
    for (int i = 0; i < rounds * 10; ++i) {
        ++g_onlineCount;
        QElapsedTimer clock;
        clock.start();
        frame.requestRefresh();
        frame.refreshStatus();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        QApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    std::printf("  status refresh after one \"online\" message: median %.3f ms, p99 %.3f ms\n",
                times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)]);
}

void runStyle(bool console, const SettingsStore& store, int rounds)
{
    MainFrame::Options options;
    options.consoleUi = console;
    FrameHooks hooks;
    hooks.session = [] {
        FrameSession s;
        s.welcomed = true;
        s.loggedIn = true;
        s.name = QStringLiteral("Bench");
        s.rank = 20;
        s.mmr = 1500;
        s.onlineCount = g_onlineCount;
        return s;
    };
    MainFrame frame(options, &store, std::move(hooks));
    frame.resize(1600, 960);
    frame.show();
    QApplication::processEvents();

    std::printf("%s style (%d switches per page)\n", console ? "console" : "classic", rounds);
    std::printf("  page  name            median ms  max ms\n");
    for (int page = 0; page < PageCount; ++page) {
        if (!console && page == PageExit)
            continue;
        std::vector<double> times;
        for (int i = 0; i < rounds; ++i) {
            // Start from another page so that every round is a real switch.
            frame.showPage(page == PageRanked ? PageSettings : PageRanked);
            frame.repaint();
            QApplication::processEvents();
            QElapsedTimer clock;
            clock.start();
            frame.showPage(page);
            frame.repaint();
            times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            QApplication::processEvents();
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        const double worst = times.back();
        std::printf("  %4d  %-14s  %9.2f  %6.2f%s\n", page, pageTitle(page), median, worst,
                    worst >= 100.0 ? "  SLOW" : "");
        std::fflush(stdout);
    }
    statusRefresh(frame, rounds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // The frame is a top-level window here; the offscreen platform's note about size hints of
    // top-level windows would drown the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (!message.contains(QLatin1String("propagateSizeHints")))
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QApplication app(argc, argv);
    QString family = QStringLiteral("Bai Jamjuree");
    for (const char* font : {":/fonts/BaiJamjuree-Regular.ttf", ":/fonts/BaiJamjuree-Medium.ttf",
                             ":/fonts/BaiJamjuree-SemiBold.ttf", ":/fonts/BaiJamjuree-Bold.ttf"}) {
        const int id = QFontDatabase::addApplicationFont(QLatin1String(font));
        if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
            family = QFontDatabase::applicationFontFamilies(id).first();
    }
    QApplication::setFont(QFont(family, 10));
    QTemporaryDir dir;
    const SettingsStore store(dir.filePath(QStringLiteral("launcher_native.ini")));
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    for (bool console : {false, true}) {
        setConsoleLook(console);
        app.setStyleSheet(applicationStyleSheet(
            family, family, QFile::exists(QStringLiteral(":/art/ui/field.png")), console));
        runStyle(console, store, rounds);
    }
    return 0;
}
