// Runs seeds of the whole-run simulation one after the other and reports each failing seed;
// bench/soak_syncsimulation.sh starts one of these per core. Not a pass/fail test: it prints
// what failed and how fast the seeds went.
//
//   bench_syncsimulation --first N --count C [--stride S] [--reports DIR]
//
// runs the seeds N, N+S, N+2S, ... (C of them). The report of a failing seed goes to
// DIR/seed-<seed>.txt when --reports is given; stdout gets one line per failing seed
// ("FAIL <seed>: <violation>"), a line before each seed ("RUN <seed>") and a summary line at
// the end ("DONE <seeds> <failures> <seconds>").

#include "syncsimulation.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Seeds of the whole-run simulation"));
    parser.addHelpOption();
    const QCommandLineOption firstOption(QStringLiteral("first"), QStringLiteral("First seed."),
                                         QStringLiteral("seed"), QStringLiteral("1"));
    const QCommandLineOption countOption(QStringLiteral("count"), QStringLiteral("How many seeds."),
                                         QStringLiteral("count"), QStringLiteral("100"));
    const QCommandLineOption strideOption(QStringLiteral("stride"),
                                          QStringLiteral("Distance between two seeds."),
                                          QStringLiteral("stride"), QStringLiteral("1"));
    const QCommandLineOption reportsOption(QStringLiteral("reports"),
                                           QStringLiteral("Folder for the reports of failing "
                                                          "seeds."),
                                           QStringLiteral("dir"));
    parser.addOptions({firstOption, countOption, strideOption, reportsOption});
    parser.process(app);

    const quint64 first = parser.value(firstOption).toULongLong();
    const qint64 count = parser.value(countOption).toLongLong();
    const quint64 stride = qMax<quint64>(1, parser.value(strideOption).toULongLong());
    const QString reports = parser.value(reportsOption);
    if (!reports.isEmpty())
        QDir().mkpath(reports);

    SyncSimulation::prepareProcess(false);
    const SyncSimulation::Settings settings = SyncSimulation::standardSettings();

    QElapsedTimer timer;
    timer.start();
    qint64 failures = 0;
    for (qint64 i = 0; i < count; ++i) {
        const quint64 seed = first + quint64(i) * stride;
        // The last of these names the seed of a process that crashed.
        std::printf("RUN %llu\n", static_cast<unsigned long long>(seed));
        std::fflush(stdout);
        const SimulationOutcome outcome = SyncSimulation(seed, settings).run();
        if (outcome.passed)
            continue;
        ++failures;
        std::printf("FAIL %llu: %s\n", static_cast<unsigned long long>(seed),
                    qPrintable(outcome.violation));
        std::fflush(stdout);
        if (!reports.isEmpty()) {
            QFile file(QStringLiteral("%1/seed-%2.txt").arg(reports).arg(seed));
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(outcome.report.toUtf8() + '\n');
        }
    }
    std::printf("DONE %lld %lld %.3f\n", static_cast<long long>(count),
                static_cast<long long>(failures), double(timer.elapsed()) / 1000.0);
    return 0;
}
