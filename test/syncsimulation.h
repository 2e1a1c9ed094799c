#pragma once

#include "randomedits.h"

#include <QString>
#include <QStringList>

#include <memory>

// The outcome of one seed: passed, or the first invariant it broke with everything needed to
// understand and replay it.
struct SimulationOutcome
{
    quint64 seed = 0;
    bool passed = true;
    QString violation; // one line
    QString report; // the violation, its details, the round's edits and faults, the trees
    int runs = 0;
};

// A deterministic whole-run simulation of one seed: a random starting tree on both sides,
// rounds of random edits, each followed by runs of the real engine against the test server in
// process. Runs meet faults drawn from the seed (error answers, dropped connections, cut-off
// bodies, answers held back, work done by the server whose answer never arrives), engine
// aborts at a random point (the engine destroyed and rebuilt on the same journal, at times
// with the journal as a crash leaves it) and edits on both sides between discovery and
// propagation. After every run nothing the user wrote is gone, no file holds a cut-off
// version, and the journal never takes two differing copies for synced; after each round's
// quiet runs both trees are the same, everything is settled and a further run changes
// nothing. Time, random numbers and the order of events come from the seed.
class SyncSimulation
{
public:
    struct Settings
    {
        int rounds = 4;
        bool faults = true;
        bool aborts = true;
        bool concurrentEdits = true;
        // Local edits while uploads run (not only between discovery and propagation).
        bool localEditsDuringPropagation = true;
        // Error answers to listings.
        bool listingErrors = true;
        RandomEdits::Kinds kinds;
        // Every step on stderr, with the engine's log.
        bool trace = false;
    };

    // The settings CI and the soak use: everything on.
    static Settings standardSettings();

    // Process-wide set-up, once before the first seed: background work and the scheduler on
    // the event loop, deterministic hashing, quiet logging unless `trace`.
    static void prepareProcess(bool trace);

    // The command that replays the seed, for reports.
    static QString replayCommand(quint64 seed);

    SyncSimulation(quint64 seed, const Settings &settings);
    ~SyncSimulation();

    SimulationOutcome run();

private:
    class Private;
    std::unique_ptr<Private> d;
};
