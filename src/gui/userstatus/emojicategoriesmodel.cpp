#include "userstatus/emojicategoriesmodel.h"

#include "userstatus/emojitable.h"

namespace ZAV {

EmojiCategoriesModel::~EmojiCategoriesModel() = default;

int EmojiCategoriesModel::rowCount(const QModelIndex &parent) const
{
    // A list: no row has children (the view asks with a parent only to learn that).
    return parent.isValid() ? 0 : int(EmojiTable::categories().size());
}

QVariant EmojiCategoriesModel::data(const QModelIndex &index, int role) const
{
    const auto &categories = EmojiTable::categories();
    if (!index.isValid() || index.row() >= categories.size())
        return {};
    const EmojiCategory &category = categories.at(index.row());
    switch (role) {
    case EmojiRole:
        return category.emoji;
    case LabelRole:
        return category.label;
    default:
        return {};
    }
}

QHash<int, QByteArray> EmojiCategoriesModel::roleNames() const
{
    return {{EmojiRole, "emoji"}, {LabelRole, "label"}};
}

} // namespace ZAV
