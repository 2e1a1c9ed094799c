#pragma once

#include "tavrelsynclib.h"

#include "ocs/hovercard.h"
#include "synclibfwd.h"

#include <QObject>

#include <cstddef>

class QJsonDocument;

namespace ZAV {

// Fetches the hovercard of a server user, the profile actions the server offers for that
// user, and then the actions' icons (SVG only), which are cached for the whole process.
class TAVRELSYNC_EXPORT OcsProfileConnector : public QObject
{
    Q_OBJECT

public:
    explicit OcsProfileConnector(AccountPtr account, QObject *parent = nullptr);

    void fetchHovercard(const QString &userId);
    const Hovercard &hovercard() const;

signals:
    // The server is too old for hovercards (or the user id cannot be asked for).
    void error();
    void hovercardFetched();
    void iconLoaded(std::size_t hovercardActionIndex);

private:
    void onHovercardFetched(const QJsonDocument &json, int statusCode);

    void fetchIcons();
    void startFetchIconJob(std::size_t hovercardActionIndex);
    void loadHovercardActionIcon(std::size_t hovercardActionIndex, const QByteArray &iconData);
    void setHovercardActionIcon(std::size_t index, const QPixmap &pixmap);

    AccountPtr _account;
    Hovercard _currentHovercard;
};

} // namespace ZAV
