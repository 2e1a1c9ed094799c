// The tray's activity list at rest: the real model with its sorted proxy, as the tray window has
// them, filled with rows of many distinct times (the file rows of a busy day), then left alone
// while the event loop runs on the real clock. It prints the main thread's processor time over
// the idle span, beside the same event loop without the list (over at most ten seconds) in the
// same run, with the window shown or hidden, and how often the rows' times were announced.
//
//   bench_activitylist [rows] [shown|hidden] [idle seconds] [spread hours]
//   defaults 2000, shown, 60 and 8: the rows' times lie evenly over the last 8 hours, each at
//   a second of its own.
//
// A stand-in of the tray window's list reads the time of the changed rows among its first ten,
// as the view reads the rows it shows. bench/bench_activitylist.sh runs this build beside an
// earlier one.

#include "tray/activity.h"
#include "tray/activitylistmodel.h"
#include "tray/sortedactivitylistmodel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace ZAV;

namespace {

constexpr int shownRows = 10;

double threadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// Main-thread processor time over an idle span of the event loop.
double idleCpuMs(int seconds)
{
    const double before = threadCpuMs();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    return threadCpuMs() - before;
}

Activity fileRow(int row, const QDateTime &when)
{
    Activity activity;
    activity.type = Activity::SyncFileItemType;
    activity.id = row + 1;
    activity.objectType = QStringLiteral("files");
    activity.activityKind = QStringLiteral("file_changed");
    activity.syncItemStatus = row % 50 == 0 ? SyncFileItem::SoftError : SyncFileItem::Success;
    activity.subject = QStringLiteral("Synced");
    activity.message = QStringLiteral("Documents/report-%1.odt").arg(row);
    activity.filePath = activity.message;
    activity.dateTime = when;
    return activity;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rows = args.size() > 1 ? args.at(1).toInt() : 2000;
    const bool shown = args.size() > 2 ? args.at(2) != QLatin1String("hidden") : true;
    const int idleSeconds = args.size() > 3 ? args.at(3).toInt() : 60;
    const double spreadHours = args.size() > 4 ? args.at(4).toDouble() : 8.0;
    if (rows < 1 || idleSeconds < 1 || spreadHours <= 0) {
        std::fprintf(stderr,
                     "usage: bench_activitylist [rows] [shown|hidden] [idle seconds] [hours]\n");
        return 2;
    }

    // The bare event loop, over at most ten seconds.
    const int referenceSeconds = std::min(idleSeconds, 10);
    const double referenceMs = idleCpuMs(referenceSeconds);

    ActivityListModel::setTrayWindowOpenCheck([shown] { return shown; });
    ActivityListModel model;
    SortedActivityListModel sorted;
    sorted.setSourceModel(&model);

    const QDateTime now = QDateTime::currentDateTime();
    const qint64 spacingMs = qint64(spreadHours * 3600000.0 / rows);
    for (int row = 0; row < rows; ++row) {
        // Newest last, as a sync adds them; a millisecond part of its own for each.
        const qint64 agoMs = (rows - 1 - row) * spacingMs + (row * 7919) % 1000;
        model.addSyncFileItemToActivityList(fileRow(row, now.addMSecs(-agoMs)));
    }

    int announcements = 0;
    qint64 announcedRows = 0;
    int read = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                         ++announcements;
                         announcedRows += bottomRight.row() - topLeft.row() + 1;
                     });
    QObject::connect(&sorted, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                         for (int row = topLeft.row(); row <= bottomRight.row() && row < shownRows;
                              ++row) {
                             read += sorted.index(row, 0)
                                         .data(ActivityListModel::PointInTimeRole)
                                         .toString()
                                         .size();
                         }
                     });

    const double idleMs = idleCpuMs(idleSeconds);
    const double perCent = idleMs / (idleSeconds * 10.0);
    std::printf("rows %d, window %s, idle %d s over %.1f h of times: main thread %.2f ms "
                "(%.4f %% of a core), %d announcements of %lld rows; without the list %.4f %%\n",
                rows, shown ? "shown" : "hidden", idleSeconds, spreadHours, idleMs, perCent,
                announcements, static_cast<long long>(announcedRows),
                referenceMs / (referenceSeconds * 10.0));
    return read < 0 ? 1 : 0;
}
