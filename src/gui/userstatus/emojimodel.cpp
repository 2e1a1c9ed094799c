/*
 * Picks the emoji list for the chosen tab and keeps the history of used emoji. The built-in lists
 * come from EmojiTable, while the history is read from the settings on each call and not cached
 * here. setCategory only stores the key; model() resolves it when it is read.
 */
#include "userstatus/emojimodel.h"

#include "userstatus/emoji.h"
#include "userstatus/emojitable.h"

namespace ZAV {

EmojiModel::EmojiModel(QObject *parent)
    : QObject(parent)
{
    // The stored history names the type; it reads back only once the type is known by name.
    qRegisterMetaType<Emoji>();
}

EmojiModel::~EmojiModel() = default;

QVariantList EmojiModel::history() const
{
    return _settings.value(QLatin1String(historyKey), QVariantList()).toList();
}

void EmojiModel::setCategory(const QString &category)
{
    // Choosing the current tab again emits nothing, so bound views are not rebuilt.
    if (category == _category)
        return;
    _category = category;
    emit modelChanged();
}

QVariantList EmojiModel::model() const
{
    if (_category == QLatin1String("people"))
        return people();
    if (_category == QLatin1String("nature"))
        return nature();
    if (_category == QLatin1String("food"))
        return food();
    if (_category == QLatin1String("activity"))
        return activity();
    if (_category == QLatin1String("travel"))
        return travel();
    if (_category == QLatin1String("objects"))
        return objects();
    if (_category == QLatin1String("symbols"))
        return symbols();
    if (_category == QLatin1String("flags"))
        return flags();
    // The "history" key lands here, and so does a key that matches none of the above.
    return history();
}

void EmojiModel::emojiUsed(const QVariant &modelData)
{
    QVariantList list = history();
    const QString used = Emoji::fromVariant(modelData).unicode;
    // An emoji used again moves to the front instead of appearing twice: with A, B, C stored,
    // using B gives B, A, C.
    list.removeIf(
        [&used](const QVariant &entry) { return Emoji::fromVariant(entry).unicode == used; });
    list.prepend(modelData);
    // Stored before the signal, because handlers of historyChanged read the list back from the
    // settings.
    _settings.setValue(QLatin1String(historyKey), list);
    emit historyChanged();
}

QVariantList EmojiModel::people() const
{
    return EmojiTable::people();
}

QVariantList EmojiModel::nature() const
{
    return EmojiTable::nature();
}

QVariantList EmojiModel::food() const
{
    return EmojiTable::food();
}

QVariantList EmojiModel::activity() const
{
    return EmojiTable::activity();
}

QVariantList EmojiModel::travel() const
{
    return EmojiTable::travel();
}

QVariantList EmojiModel::objects() const
{
    return EmojiTable::objects();
}

QVariantList EmojiModel::symbols() const
{
    return EmojiTable::symbols();
}

QVariantList EmojiModel::flags() const
{
    return EmojiTable::flags();
}

} // namespace ZAV
