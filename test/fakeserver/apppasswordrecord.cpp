/*
 * Keeps a map of digests to logins in a text file and remembers in _recorded what was last loaded
 * or written, so that save() can skip an unchanged map. load() belongs before the first save():
 * until then _recorded is empty, and saving an empty map would leave an older file in place.
 */
#include "apppasswordrecord.h"

#include "mirrorids.h"
#include "roottimekeeper.h"

#include <QFile>
#include <QSaveFile>
#include <QUrl>

namespace FakeServer {

namespace {

// load() demands exactly this first line, so changing it makes existing records read as empty.
const QByteArray header = "tavrel-mirror-logins 1";

} // namespace

bool isServerRecordPath(const QString &relativePath)
{
    // Matching by prefix also covers QSaveFile's temporary files, whose names extend the final
    // one.
    return relativePath.startsWith(QLatin1String(MirrorIds::fileName))
        || relativePath.startsWith(QLatin1String(AppPasswordRecord::fileName));
}

AppPasswordRecord::AppPasswordRecord(const QString &folder)
    : _folder(folder)
{ }

QMap<QByteArray, QString> AppPasswordRecord::load()
{
    _recorded.clear();
    QFile file(_folder + QLatin1Char('/') + QLatin1String(fileName));
    if (!file.open(QIODevice::ReadOnly) || file.readLine().trimmed() != header)
        return _recorded;
    // One login a line: the digest, a space and the login, percent-encoded.
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
        // Percent-encoding keeps a space in a login from splitting the line: "ann lee" is stored
        // as "ann%20lee". Lines without exactly two non-empty fields are skipped.
        if (fields.size() == 2 && !fields.at(0).isEmpty() && !fields.at(1).isEmpty())
            _recorded.insert(fields.at(0), QUrl::fromPercentEncoding(fields.at(1)));
    }
    return _recorded;
}

bool AppPasswordRecord::save(const QMap<QByteArray, QString> &digests)
{
    if (digests == _recorded)
        return true;
    QByteArray content = header + '\n';
    for (auto it = digests.cbegin(); it != digests.cend(); ++it)
        content += it.key() + ' ' + QUrl::toPercentEncoding(it.value()) + '\n';

    // Declared before the file, so it is destroyed after it and spans the temporary file's whole
    // life.
    const RootTimeKeeper keeper(_folder);
    QSaveFile file(_folder + QLatin1Char('/') + QLatin1String(fileName));
    // Without the fallback, open() fails instead of overwriting the record in place, so a cut-off
    // write cannot damage the old one.
    file.setDirectWriteFallback(false);
    // Permissions are narrowed before any content is written. After a failure _recorded stays
    // unchanged, so the next save() of that map tries again.
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(content) != content.size() || !file.commit()) {
        _errorString = file.errorString();
        return false;
    }
    _recorded = digests;
    return true;
}

} // namespace FakeServer
