/*
 * Orders share rows through a single comparison, lessThan(), which reads the share pointers from
 * the source model by ShareRole. The constructor turns sorting on, so users of the proxy need not
 * call sort() themselves. Rules run from the fixed first and last rows through links to
 * recipients, and the first one that applies decides.
 */
#include "filedetails/sortedsharemodel.h"

#include "filedetails/sharemodel.h"
#include "sharing/linkshare.h"

namespace ZAV {

Q_LOGGING_CATEGORY(lcSortedShareModel, "brennicdrive.gui.sortedsharemodel", QtInfoMsg)

SortedShareModel::SortedShareModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    sort(0, Qt::AscendingOrder);
}

bool SortedShareModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (!left.isValid() || !right.isValid())
        return false;
    const SharePtr leftShare = left.data(ShareModel::ShareRole).value<SharePtr>();
    const SharePtr rightShare = right.data(ShareModel::ShareRole).value<SharePtr>();
    // False in both directions makes two rows equal, so neither is moved ahead of the other.
    if (!leftShare || !rightShare)
        return false;

    const Share::ShareType leftType = leftShare->getShareType();
    const Share::ShareType rightType = rightShare->getShareType();
    if (leftType == Share::TypePlaceholderLink)
        return true;
    if (leftType == Share::TypeInternalLink)
        return false;
    if (rightType == Share::TypePlaceholderLink)
        return false;
    if (rightType == Share::TypeInternalLink)
        return true;

    if (leftType == Share::TypeLink) {
        if (rightType != Share::TypeLink)
            return true;
        const auto leftLink = qSharedPointerObjectCast<LinkShare>(leftShare);
        const auto rightLink = qSharedPointerObjectCast<LinkShare>(rightShare);
        if (!leftLink || !rightLink) {
            qCWarning(lcSortedShareModel)
                << "One of compared shares is a null pointer after conversion despite having "
                   "same share type. Left link share is null:"
                << !leftLink << "Right link share is null: " << !rightLink;
            return false;
        }
        // Compares by character code, so "Zoo" comes before "apple".
        return leftLink->getLabel() < rightLink->getLabel();
    }
    if (rightType == Share::TypeLink)
        return false;

    // The kinds follow the numeric order of Share::ShareType; renumbering it would reorder the
    // groups.
    if (leftType != rightType)
        return leftType < rightType;

    const ShareePtr leftSharee = leftShare->getShareWith();
    const ShareePtr rightSharee = rightShare->getShareWith();
    // A share without a recipient goes after those of its kind that have one.
    if (!leftSharee)
        return false;
    if (!rightSharee)
        return true;
    return leftSharee->format() < rightSharee->format();
}

} // namespace ZAV
