/*
 * Builds the wizard's pages and keeps their height in step with their texts. A layout request of a
 * filtered page arrives in eventFilter() and a new window size in resizeEvent(); both lead to
 * relayoutSoon(). The new layout runs in a later turn of the event loop, outside the event being
 * handled.
 */
#include "folderwizard/folderwizard.h"

#include "config/theme.h"
#include "folderwizard/folderwizardlocalpath.h"
#include "folderwizard/folderwizardremotepath.h"
#include "folderwizard/folderwizardselectivesync.h"

#include <QEvent>
#include <QResizeEvent>
#include <QTimer>

namespace ZAV {

FolderWizard::FolderWizard(AccountPtr account, QWidget *parent)
    : QWizard(parent)
    , _account(std::move(account))
{
    setWizardStyle(QWizard::ModernStyle);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *localPath = new FolderWizardLocalPath(_account);
    setPage(Page_Source, localPath);
    localPath->installEventFilter(this);
    // Without this page QWizard goes from id 0 straight to id 2, since it continues with the next
    // higher id that is set.
    if (!Theme::instance()->singleSyncFolder()) {
        auto *remotePath = new FolderWizardRemotePath(_account);
        setPage(Page_Target, remotePath);
        remotePath->installEventFilter(this);
    }
    setPage(Page_SelectiveSync, new FolderWizardSelectiveSync(_account));

    setWindowTitle(tr("Add Folder Sync Connection"));
    setOptions(QWizard::CancelButtonOnLeft);
    setButtonText(QWizard::FinishButton, tr("Add Sync Connection"));
}

FolderWizard::~FolderWizard() = default;

void FolderWizard::relayoutSoon()
{
    // Many requests of one turn of the event loop need one new layout.
    if (_relayoutPending)
        return;
    _relayoutPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so a request raised by this very layout is queued again instead of
        // dropped.
        _relayoutPending = false;
        setTitleFormat(titleFormat());
    });
}

bool FolderWizard::eventFilter(QObject *watched, QEvent *event)
{
    // The pages' word-wrapped warnings change their height with their text.
    if (event->type() == QEvent::LayoutRequest)
        relayoutSoon();
    return QWizard::eventFilter(watched, event);
}

void FolderWizard::resizeEvent(QResizeEvent *event)
{
    QWizard::resizeEvent(event);

    // A wrapped label needs more height when the page gets narrower.
    QWizardPage *page = currentPage();
    if (!page)
        return;
    // This is -1 for a page whose height does not depend on its width, and then nothing happens. A
    // page 300 high that needs 340 gets 340 as its minimum.
    const int neededHeight = page->heightForWidth(page->width());
    if (page->height() < neededHeight) {
        page->setMinimumSize(page->minimumSizeHint().width(), neededHeight);
        relayoutSoon();
    }
}

} // namespace ZAV
