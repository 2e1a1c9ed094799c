/*
 * Turns the generated rows into the lists the picker shows. Each function holds its list in a
 * local static, filled on the first call and returned by reference from then on, so a list that is
 * never asked for is never built.
 */
#include "userstatus/emojitable.h"

#include "userstatus/emoji.h"
#include "userstatus/emojitabledata.h"

namespace ZAV::EmojiTable {

namespace {

// The rows are a bare array without an end mark, so count must not exceed the number of rows.
QVariantList build(const EmojiTableData::Row *rows, int count)
{
    QVariantList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Row declares the short name first, but Emoji takes the text first. The text is UTF-8 and
        // the short name is read as Latin-1. isCustom keeps its default, false.
        list.append(QVariant::fromValue(
            Emoji(QString::fromUtf8(rows[i].unicode), QString::fromLatin1(rows[i].shortname))));
    }
    return list;
}

} // namespace

// The order here is the order of the tabs, as EmojiCategoriesModel serves the entries by row. The
// labels are the keys EmojiModel::model() compares with; a label it does not know would show the
// history.
const QList<EmojiCategory> &categories()
{
    // The history's hourglass carries the variation selector, so that it shows as an emoji.
    static const QList<EmojiCategory> list = {
        {QStringLiteral("\u231B\uFE0F"), QStringLiteral("history")},
        {QStringLiteral("\U0001F60F"), QStringLiteral("people")},
        {QStringLiteral("\U0001F332"), QStringLiteral("nature")},
        {QStringLiteral("\U0001F35B"), QStringLiteral("food")},
        {QStringLiteral("\U0001F681"), QStringLiteral("activity")},
        {QStringLiteral("\U0001F685"), QStringLiteral("travel")},
        {QStringLiteral("\U0001F4A1"), QStringLiteral("objects")},
        {QStringLiteral("\U0001F523"), QStringLiteral("symbols")},
        {QStringLiteral("\U0001F3C1"), QStringLiteral("flags")},
    };
    return list;
}

const QVariantList &people()
{
    static const QVariantList list = build(EmojiTableData::people, EmojiTableData::peopleCount);
    return list;
}

const QVariantList &nature()
{
    static const QVariantList list = build(EmojiTableData::nature, EmojiTableData::natureCount);
    return list;
}

const QVariantList &food()
{
    static const QVariantList list = build(EmojiTableData::food, EmojiTableData::foodCount);
    return list;
}

const QVariantList &activity()
{
    static const QVariantList list = build(EmojiTableData::activity, EmojiTableData::activityCount);
    return list;
}

const QVariantList &travel()
{
    static const QVariantList list = build(EmojiTableData::travel, EmojiTableData::travelCount);
    return list;
}

const QVariantList &objects()
{
    static const QVariantList list = build(EmojiTableData::objects, EmojiTableData::objectsCount);
    return list;
}

const QVariantList &symbols()
{
    static const QVariantList list = build(EmojiTableData::symbols, EmojiTableData::symbolsCount);
    return list;
}

const QVariantList &flags()
{
    static const QVariantList list = build(EmojiTableData::flags, EmojiTableData::flagsCount);
    return list;
}

} // namespace ZAV::EmojiTable
