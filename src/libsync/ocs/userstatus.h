#pragma once

#include "tavrelsynclib.h"

#include "result.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

namespace ZAV {

enum class ClearAtKind : int {
    Period = 0,
    EndOf = 1,
    Timestamp = 2,
};

// When a status message clears itself: after a period, at the end of the day or week, or
// at a fixed time.
struct ClearAt
{
    ClearAtKind kind = ClearAtKind::Period;
    quint64 timestamp = 0; // seconds since 1970, for Timestamp
    int period = 0; // seconds, for Period
    QString endOf; // "day" or "week", for EndOf
};

// The account user's presence on the server with an optional message, its emoji and the
// time the message goes away.
class TAVRELSYNC_EXPORT UserStatus
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER _id)
    Q_PROPERTY(QString message MEMBER _message)
    Q_PROPERTY(QString icon MEMBER _icon)
    Q_PROPERTY(OnlineStatus state MEMBER _state)

public:
    enum class OnlineStatus : quint8 {
        Online = 0,
        DoNotDisturb = 1,
        Away = 2,
        Offline = 3,
        Invisible = 4,
    };
    Q_ENUM(OnlineStatus)

    UserStatus();
    UserStatus(const QString &id, const QString &message, const QString &icon, OnlineStatus state,
               bool messagePredefined, const Optional<ClearAt> &clearAt = {});

    QString id() const { return _id; }
    QString message() const { return _message; }
    QString icon() const { return _icon; }
    OnlineStatus state() const { return _state; }
    bool messagePredefined() const { return _messagePredefined; }
    Optional<ClearAt> clearAt() const { return _clearAt; }

    void setId(const QString &id) { _id = id; }
    void setMessage(const QString &message) { _message = message; }
    void setIcon(const QString &icon) { _icon = icon; }
    void setState(OnlineStatus state) { _state = state; }
    void setMessagePredefined(bool value) { _messagePredefined = value; }
    void setClearAt(const Optional<ClearAt> &clearAt) { _clearAt = clearAt; }

    // The theme's picture of the state; offline users look invisible.
    QUrl stateIcon() const;

private:
    QString _id;
    QString _message;
    QString _icon;
    OnlineStatus _state = OnlineStatus::Online;
    bool _messagePredefined = false;
    Optional<ClearAt> _clearAt;
};

} // namespace ZAV

Q_DECLARE_METATYPE(ZAV::UserStatus)
