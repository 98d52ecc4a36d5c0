#pragma once

// The GUI-thread time of one record's change in a long list, from the
// store's change to the page settled, as a verdict against 16 ms.
#include "Verdict.h"

#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "platform/screens/LazyRowList.h"
#include "preferences/UserPreferences.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSize>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace tarno::bench {

// What a list bench starts from: the application, a quiet log, and fresh
// defaults and preferences in a temporary folder.
struct ListBench
{
    ListBench(int& argc, char** argv)
        : app(argc, argv)
    {
    }
    // Before anything that logs.
    struct QuietLog
    {
        QuietLog() { setLogSink([](const QString&) {}); }
    } quiet;
    QApplication app;
    QTemporaryDir dir;
    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences prefs{defaults, dir.path()};

    // Shows page at size with its list scrolled to row, settled.
    template <class Page>
    void show(Page& page, QSize size, int row)
    {
        page.resize(size);
        page.show();
        app.processEvents();
        app.processEvents();
        page.list()->showRow(row);
        app.processEvents();
    }
};

// change(i) makes the i-th change (a record changed, added or removed).
inline void rowChangeVerdict(const QString& list, int rows, const std::function<void(int)>& change)
{
    std::vector<double> times;
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        change(i);
        QApplication::processEvents();
        QApplication::processEvents();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("%s, %d records at 800x600: one row's change on the GUI thread %.2f ms median, %.2f ms worst of %zu "
                "(target: at most 16 ms)\n",
                list.toUtf8().constData(), rows, median, times.back(), times.size());
    benchVerdict(QStringLiteral("%1: one row's change <= 16 ms, %2 records").arg(list).arg(rows),
                 QString::number(median, 'f', 2) + QStringLiteral(" ms"),
                 QStringLiteral("worst %1 ms").arg(times.back(), 0, 'f', 2), median <= 16.0);
}

} // namespace tarno::bench
