#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

namespace ZAV {

// One tab of the emoji picker: the emoji that stands for it and its key.
struct EmojiCategory
{
    QString emoji;
    QString label;
};

// The built-in emoji of the picker: the nine tabs and the eight lists of emoji (variants
// holding an Emoji). Each is built once per process, on first use, and handed out as a shared
// copy; nothing changes them afterwards.
namespace EmojiTable {

const QList<EmojiCategory> &categories();

const QVariantList &people();
const QVariantList &nature();
const QVariantList &food();
const QVariantList &activity();
const QVariantList &travel();
const QVariantList &objects();
const QVariantList &symbols();
const QVariantList &flags();

} // namespace EmojiTable
} // namespace ZAV
