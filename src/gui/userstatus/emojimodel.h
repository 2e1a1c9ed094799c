#pragma once

#include "userstatus/emojicategoriesmodel.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariantList>

class QAbstractListModel;

namespace ZAV {

// What one emoji picker shows: the tabs, the emoji of the chosen tab, and the history of the
// emoji the user picked, newest first, kept in the application's default settings store under
// "Editor/emojis" (shared by every picker). Each QML picker makes its own.
class EmojiModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList model READ model NOTIFY modelChanged)
    Q_PROPERTY(QAbstractListModel *emojiCategoriesModel READ emojiCategoriesModel CONSTANT)
    Q_PROPERTY(QVariantList history READ history NOTIFY historyChanged)
    Q_PROPERTY(QVariantList people READ people CONSTANT)
    Q_PROPERTY(QVariantList nature READ nature CONSTANT)
    Q_PROPERTY(QVariantList food READ food CONSTANT)
    Q_PROPERTY(QVariantList activity READ activity CONSTANT)
    Q_PROPERTY(QVariantList travel READ travel CONSTANT)
    Q_PROPERTY(QVariantList objects READ objects CONSTANT)
    Q_PROPERTY(QVariantList symbols READ symbols CONSTANT)
    Q_PROPERTY(QVariantList flags READ flags CONSTANT)

public:
    static constexpr char historyKey[] = "Editor/emojis";

    explicit EmojiModel(QObject *parent = nullptr);
    ~EmojiModel() override;

    Q_INVOKABLE QVariantList history() const;
    Q_INVOKABLE void setCategory(const QString &category);
    Q_INVOKABLE void emojiUsed(const QVariant &modelData);

    QVariantList model() const;
    QAbstractListModel *emojiCategoriesModel() { return &_categoriesModel; }
    QString category() const { return _category; }

    QVariantList people() const;
    QVariantList nature() const;
    QVariantList food() const;
    QVariantList activity() const;
    QVariantList travel() const;
    QVariantList objects() const;
    QVariantList symbols() const;
    QVariantList flags() const;

signals:
    void historyChanged();
    void modelChanged();

private:
    QSettings _settings;
    QString _category = QStringLiteral("history");
    EmojiCategoriesModel _categoriesModel;
};

} // namespace ZAV
