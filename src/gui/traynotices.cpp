/*
 * Keeps a weak pointer to the tray instance built last, and lets callers reach it through static
 * functions that do nothing, or only log, when none exists.
 */
#include "traynotices.h"

#include <QLoggingCategory>
#include <QPointer>

namespace ZAV {

Q_LOGGING_CATEGORY(lcTrayNotices, "brennicdrive.gui.traynotices", QtInfoMsg)

namespace {

QPointer<TrayNotices> registered;

} // namespace

TrayNotices::TrayNotices(QObject *parent)
    : QObject(parent)
{
    registered = this;
}

TrayNotices::~TrayNotices()
{
    // Cleared only by the instance that is registered, so destroying an older one leaves a newer
    // one in place.
    if (registered == this)
        registered.clear();
}

TrayNotices *TrayNotices::instance()
{
    return registered.data();
}

void TrayNotices::createLoadingDialog(const QString &fileName)
{
    if (registered)
        registered->createEditFileLocallyLoadingDialog(fileName);
}

void TrayNotices::destroyLoadingDialog()
{
    if (registered)
        registered->destroyEditFileLocallyLoadingDialog();
}

void TrayNotices::notify(const QString &title, const QString &message,
                         QSystemTrayIcon::MessageIcon icon)
{
    if (registered)
        registered->showMessage(title, message, icon);
    else
        qCInfo(lcTrayNotices) << "no tray for the notice" << title << message;
}

} // namespace ZAV
