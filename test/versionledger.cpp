/*
 * Builds file contents that carry their own version number and tracks them in two sets: the
 * contents written so far and those still owed. A write first releases what it replaced, then
 * enters the new content in both sets. A release touches the owed set alone, so an old version
 * still counts as whole. Ordering and naming read the number back from the content itself.
 */
#include "versionledger.h"

#include <algorithm>

namespace {

int versionNumber(const QByteArray &content)
{
    if (!content.startsWith('v'))
        return -1;
    bool ok = false;
    const int number = content.mid(1, content.indexOf(' ') - 1).toInt(&ok);
    return ok ? number : -1;
}

} // namespace

VersionLedger::VersionLedger(const QByteArray &tag)
    : _tag(tag)
{ }

QByteArray VersionLedger::newVersion(qsizetype size, const std::function<int(int)> &pick)
{
    QByteArray content = "v" + QByteArray::number(++_lastVersion) + " of " + _tag + "\n";
    const qsizetype header = content.size();
    content.resize(header + size);
    for (qsizetype i = header; i < content.size(); ++i)
        content[i] = char('a' + pick(26));
    return content;
}

void VersionLedger::written(const QByteArray &content, const QByteArray &replaced)
{
    // Released before the insert, so writing the same content over itself leaves it owed.
    if (!replaced.isNull())
        released(replaced);
    if (content.isEmpty())
        return;
    _whole.insert(content);
    _owed.insert(content);
}

void VersionLedger::released(const QByteArray &content)
{
    _owed.remove(content);
}

QList<QByteArray> VersionLedger::owed() const
{
    QList<QByteArray> result(_owed.cbegin(), _owed.cend());
    // Compares numbers, not bytes, which would put v10 before v2.
    std::sort(result.begin(), result.end(), [](const QByteArray &a, const QByteArray &b) {
        return versionNumber(a) < versionNumber(b);
    });
    return result;
}

bool VersionLedger::isWhole(const QByteArray &content) const
{
    return content.isEmpty() || _whole.contains(content);
}

QString VersionLedger::nameOf(const QByteArray &content)
{
    if (content.isEmpty())
        return QStringLiteral("empty");
    const int number = versionNumber(content);
    if (number < 0)
        return QStringLiteral("unknown (%1 bytes)").arg(content.size());
    return QStringLiteral("v%1").arg(number);
}
