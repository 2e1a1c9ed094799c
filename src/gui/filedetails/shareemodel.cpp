/*
 * Turns typed text into a list of possible share recipients. setSearchString clears the rows and
 * restarts a timer, the timer calls fetch, and the reply passes through shareesFetched, which
 * parses the entries, drops the blocklisted ones and appends the "Search globally" row.
 * _requestNumber ties replies to requests: a reply or error whose number is no longer current is
 * ignored. searchGlobally takes the same path without the wait and with the lookup mode switched,
 * and the mode falls back to local once a reply has been handled.
 */
#include "filedetails/shareemodel.h"

#include "config/theme.h"
#include "sharing/ocsshareejob.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ZAV {

Q_LOGGING_CATEGORY(lcShareeModel, "brennicdrive.gui.shareemodel", QtDebugMsg)

ShareeModel::ShareeModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Starting a running QTimer restarts it, so text changes at 0 ms and 300 ms lead to one fetch
    // at 800 ms.
    _searchTimer.setSingleShot(true);
    _searchTimer.setInterval(500);
    // This one object serves every search; insertSearchGloballyItem changes its text and type in
    // place and puts it back at the end of the list.
    _searchGloballyItem
        = ShareePtr::create(QString(), tr("Search globally"), Sharee::LookupServerSearch,
                            QStringLiteral("magnifying-glass.svg"));
    _searchGloballyItem->setThemedIcon(true);
    connect(&_searchTimer, &QTimer::timeout, this, &ShareeModel::fetch);
    connect(Theme::instance(), &Theme::darkModeChanged, this, &ShareeModel::slotDarkModeChanged);
}

int ShareeModel::rowCount(const QModelIndex &parent) const
{
    // Without an account state the model reports no rows even if _sharees still has some, so code
    // that announces row changes has to check _accountState first.
    if (parent.isValid() || !_accountState)
        return 0;
    return int(_sharees.size());
}

QHash<int, QByteArray> ShareeModel::roleNames() const
{
    // Starting from the base class's names keeps the standard roles, such as "display", available
    // to delegates.
    QHash<int, QByteArray> roles = QAbstractListModel::roleNames();
    roles[ShareeRole] = "sharee";
    roles[AutoCompleterStringMatchRole] = "autoCompleterStringMatch";
    roles[TypeRole] = "type";
    roles[IconRole] = "icon";
    return roles;
}

QVariant ShareeModel::data(const QModelIndex &index, int role) const
{
    // checkIndex goes through rowCount, so without an account state every index is refused.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || index.row() >= _sharees.size())
        return {};
    const ShareePtr sharee = _sharees.at(index.row());
    if (!sharee)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return sharee->format();
    case ShareeRole:
        return QVariant::fromValue(sharee);
    case AutoCompleterStringMatchRole:
        // Holds both the name and the id, so a completer can match either: name "Ann" with id
        // "ann1" gives "Ann (ann1)".
        return QString(sharee->displayName() + QStringLiteral(" (") + sharee->shareWith()
                       + QLatin1Char(')'));
    case TypeRole:
        return int(sharee->type());
    case IconRole:
        return sharee->iconUrlColoured();
    default:
        qCWarning(lcShareeModel) << "Got unknown role" << role << "returning null value.";
        return {};
    }
}

void ShareeModel::setAccountState(AccountState *accountState)
{
    if (accountState == _accountState.data())
        return;
    // The rows and a running search were the other account's.
    beginResetModel();
    _accountState = accountState;
    _sharees.clear();
    endResetModel();
    dropRunningRequest();
    if (accountState) {
        connect(accountState, &QObject::destroyed, this, [this] {
            beginResetModel();
            _sharees.clear();
            endResetModel();
            dropRunningRequest();
            emit accountStateChanged();
        });
    }
    emit accountStateChanged();
}

void ShareeModel::setShareItemIsFolder(bool shareItemIsFolder)
{
    if (shareItemIsFolder == _shareItemIsFolder)
        return;
    // fetch reads this flag when it builds a request, so a change affects the next search and
    // leaves the present rows alone.
    _shareItemIsFolder = shareItemIsFolder;
    emit shareItemIsFolderChanged();
}

void ShareeModel::setSearchString(const QString &searchString)
{
    if (searchString == _searchString)
        return;
    beginResetModel();
    _sharees.clear();
    endResetModel();
    emit shareesReady();
    // From here on an answer for the old text fails the number check in fetch, even if it arrives
    // before the timer fires.
    dropRunningRequest();

    _searchString = searchString;
    emit searchStringChanged();
    // An empty text starts the timer as well; fetch then returns without a request and the list
    // stays empty.
    _searchTimer.start();
}

void ShareeModel::setLookupMode(LookupMode lookupMode)
{
    if (lookupMode == _lookupMode)
        return;
    // Changing the mode starts no search; fetch, insertSearchGloballyItem and shareesFetched read
    // it later.
    _lookupMode = lookupMode;
    emit lookupModeChanged();
}

QVariantList ShareeModel::shareeBlocklist() const
{
    QVariantList list;
    for (const ShareePtr &sharee : _shareeBlocklist)
        list.append(QVariant::fromValue(sharee));
    return list;
}

void ShareeModel::setShareeBlocklist(const QVariantList &shareeBlocklist)
{
    _shareeBlocklist.clear();
    for (const QVariant &value : shareeBlocklist) {
        // A value that holds no ShareePtr converts to a null pointer and is left out, so
        // blocklisted can dereference each entry unchecked.
        if (const ShareePtr sharee = value.value<ShareePtr>())
            _shareeBlocklist.append(sharee);
    }
    emit shareeBlocklistChanged();
    // Rows already on show are filtered at once; later replies are checked against the new list as
    // they are parsed.
    filterSharees();
}

void ShareeModel::searchGlobally()
{
    // The mode has to be set before fetch, which passes it on to the job.
    setLookupMode(LookupMode::GlobalSearch);
    beginResetModel();
    _sharees.clear();
    endResetModel();
    emit shareesReady();
    // A search still waiting on the timer would otherwise go out after this one and make its
    // answer outdated.
    _searchTimer.stop();
    fetch();
}

void ShareeModel::setFetchOngoing(bool ongoing)
{
    _fetchOngoing = ongoing;
    emit fetchOngoingChanged();
}

void ShareeModel::dropRunningRequest()
{
    // The job itself is not stopped; its answer is ignored because it carries a lower number.
    ++_requestNumber;
    // The ignored answer will not clear the flag, so it is cleared here, and the change is
    // signalled only if the flag was set.
    if (_fetchOngoing)
        setFetchOngoing(false);
}

void ShareeModel::fetch()
{
    const AccountPtr account = _accountState ? _accountState->account() : AccountPtr();
    if (!account || _searchString.isEmpty()) {
        qCInfo(lcSharing) << "Not fetching sharees for searchString: " << _searchString;
        return;
    }
    // The lambdas below keep this number by value. If request 4 is still open when request 5
    // starts, the answer to 4 finds _requestNumber at 5 and is dropped.
    const quint64 request = ++_requestNumber;
    setFetchOngoing(true);

    const QString itemType = _shareItemIsFolder ? QStringLiteral("folder") : QStringLiteral("file");
    auto *job = new OcsShareeJob(account);
    connect(job, &OcsShareeJob::shareeJobFinished, this,
            [this, request](const QJsonDocument &reply) {
                if (request != _requestNumber) {
                    qCDebug(lcShareeModel) << "Dropping the answer to an earlier search";
                    return;
                }
                shareesFetched(reply);
            });
    connect(job, &OcsJob::ocsError, this, [this, request](int statusCode, const QString &message) {
        // An outdated error must leave the ongoing flag alone, since it now belongs to the newer
        // request.
        if (request != _requestNumber)
            return;
        setFetchOngoing(false);
        emit displayErrorMessage(statusCode, message);
    });
    job->getSharees(_searchString, itemType, 1, 50, _lookupMode == LookupMode::GlobalSearch);
}

ShareePtr ShareeModel::parseSharee(const QJsonObject &data) const
{
    // Missing fields read as an empty string or 0 instead of failing, so an incomplete entry still
    // yields a sharee.
    const QString label = data.value(QStringLiteral("label")).toString();
    const QJsonObject value = data.value(QStringLiteral("value")).toObject();
    const QString shareWith = value.value(QStringLiteral("shareWith")).toString();
    const int type = value.value(QStringLiteral("shareType")).toInt();
    const QString additional = value.value(QStringLiteral("shareWithAdditionalInfo")).toString();
    // Label "Ann" with additional info "Sales" shows as "Ann (Sales)". Passing both to one arg()
    // call keeps a "%2" inside the label from being replaced.
    const QString displayName = additional.isEmpty()
        ? label
        : tr("%1 (%2)", "sharee (shareWithAdditionalInfo)").arg(label, additional);
    return ShareePtr::create(shareWith, displayName, Sharee::Type(type));
}

bool ShareeModel::blocklisted(const ShareePtr &sharee) const
{
    for (const ShareePtr &blocked : _shareeBlocklist) {
        // Both parts have to match, because a user and a group may carry the same id.
        if (blocked->type() == sharee->type() && blocked->shareWith() == sharee->shareWith())
            return true;
    }
    return false;
}

void ShareeModel::shareesFetched(const QJsonDocument &reply)
{
    setFetchOngoing(false);
    const QJsonObject data = reply.object()
                                 .value(QStringLiteral("ocs"))
                                 .toObject()
                                 .value(QStringLiteral("data"))
                                 .toObject();
    const QJsonObject exact = data.value(QStringLiteral("exact")).toObject();

    static const QStringList groups
        = {QStringLiteral("users"),   QStringLiteral("groups"),  QStringLiteral("emails"),
           QStringLiteral("remotes"), QStringLiteral("circles"), QStringLiteral("rooms"),
           QStringLiteral("lookup")};
    QList<ShareePtr> found;
    // The entries directly under "data" come first, then those under "exact", each in the order of
    // the groups above. A group that is absent reads as an empty array.
    for (const QJsonObject &source : {data, exact}) {
        for (const QString &group : groups) {
            const QJsonArray entries = source.value(group).toArray();
            for (const QJsonValue &entry : entries) {
                const ShareePtr sharee = parseSharee(entry.toObject());
                if (!blocklisted(sharee))
                    found.append(sharee);
            }
        }
    }
    // The others' addresses stay out of the log.
    qCInfo(lcSharing) << "Reply: " << found.size() << "sharees";

    beginResetModel();
    _sharees = found;
    // This has to run before the mode is set back below, because it picks the row's text and type
    // by _lookupMode.
    insertSearchGloballyItem(found);
    endResetModel();
    emit shareesReady();

    if (_lookupMode != LookupMode::LocalSearch) {
        _lookupMode = LookupMode::LocalSearch;
        emit lookupModeChanged();
    }
}

void ShareeModel::insertSearchGloballyItem(const QList<ShareePtr> &newShareesFetched)
{
    // Takes out an earlier lookup row so that it isn't listed twice. The method announces no row
    // changes itself, so it has to run inside a model reset, as in shareesFetched.
    for (qsizetype i = 0; i < _sharees.size(); ++i) {
        const Sharee::Type type = _sharees.at(i)->type();
        if (type == Sharee::LookupServerSearch || type == Sharee::LookupServerSearchResults) {
            _sharees.removeAt(i);
            break;
        }
    }
    _sharees.append(_searchGloballyItem);
    if (_lookupMode == LookupMode::GlobalSearch) {
        // The emptiness test uses the fetched list, since _sharees already contains the lookup row
        // here and is never empty.
        _searchGloballyItem->setDisplayName(
            newShareesFetched.isEmpty() ? tr("No results found") : tr("Global search results"));
        _searchGloballyItem->setType(Sharee::LookupServerSearchResults);
    } else {
        _searchGloballyItem->setDisplayName(tr("Search globally"));
        _searchGloballyItem->setType(Sharee::LookupServerSearch);
    }
}

void ShareeModel::filterSharees()
{
    for (int row = 0; row < _sharees.size();) {
        const ShareePtr sharee = _sharees.at(row);
        if (sharee && blocklisted(sharee)) {
            // Without an account state the views see no rows to remove.
            const bool shown = _accountState;
            if (shown)
                beginRemoveRows(QModelIndex(), row, row);
            _sharees.removeAt(row);
            if (shown)
                endRemoveRows();
            // The next sharee has moved into this row, so the row number stays; stepping on would
            // skip it.
            continue;
        }
        ++row;
    }
    emit shareesReady();
}

void ShareeModel::slotDarkModeChanged()
{
    for (int row = 0; row < _sharees.size(); ++row) {
        // The update comes first in the condition so that icons are recoloured even while no
        // account state makes rows visible; the signal needs a valid index and is left out then.
        if (_sharees.at(row)->updateIconUrlColoured() && _accountState)
            emit dataChanged(index(row), index(row), {IconRole});
    }
}

} // namespace ZAV
