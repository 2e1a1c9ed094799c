#pragma once

#include <QAbstractListModel>

namespace ZAV {

// The emoji picker's tabs: the built-in category list, with the tab's emoji as role 0
// ("emoji") and the category's key as role 1 ("label").
class EmojiCategoriesModel : public QAbstractListModel
{
public:
    enum Roles { EmojiRole = 0, LabelRole = 1 };

    using QAbstractListModel::QAbstractListModel;
    ~EmojiCategoriesModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace ZAV
