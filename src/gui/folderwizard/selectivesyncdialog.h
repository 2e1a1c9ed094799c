#pragma once

#include "account/account.h"

#include <QDialog>
#include <QStringList>

class QPushButton;

namespace ZAV {

class SelectiveSyncWidget;

// "Choose What to Sync": the selective-sync tree of one server folder with OK and Cancel. The
// caller reads the choice after the dialog finished; the dialog stores nothing.
class SelectiveSyncDialog : public QDialog
{
    Q_OBJECT

public:
    // The tree lists folderPath, labelled with that path as given ("/" for the account root),
    // with the folders of blockList unchecked.
    explicit SelectiveSyncDialog(const AccountPtr &account, const QString &folderPath,
                                 const QStringList &blockList, QWidget *parent = nullptr,
                                 Qt::WindowFlags flags = {});

    QStringList collectBlockList() const;
    QStringList initialBlockList() const;
    qint64 estimateSyncSize() const;

private:
    SelectiveSyncWidget *_selectiveSync = nullptr;
    QPushButton *_okButton = nullptr;
};

} // namespace ZAV
