#pragma once

#include <QObject>

namespace ZAV {

// Receives the engine's progress during one run. The console shows no progress of its own,
// so the slot does nothing.
class Cmd : public QObject
{
    Q_OBJECT

public slots:
    void transmissionProgressSlot() { }
};

} // namespace ZAV
