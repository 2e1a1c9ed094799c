// A WebDAV listing (a depth-1 PROPFIND's multistatus body) as the discovery reads it: the
// stream parser, then each entry's properties into what the client knows of a server item.
#include "fuzzsupport.h"

#include "discovery/discoveryphase.h"
#include "network/lscolxmlparser.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>

#include <cstddef>
#include <cstdint>

using namespace ZAV;

namespace {

const QString listedPath = QStringLiteral("/remote.php/dav/files/admin/Folder");

bool liesInListedPath(const QString &path)
{
    return path == listedPath || path.startsWith(listedPath + QLatin1Char('/'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = FuzzSupport::bytes(data, size);

    LsColXMLParser parser;
    QHash<QString, ExtraFolderInfo> folderInfos;
    int entries = 0;
    bool finished = false;
    QObject::connect(&parser, &LsColXMLParser::directoryListingIterated,
                     [&](const QString &name, const QMap<QString, QString> &properties) {
                         FUZZ_EXPECT(!finished);
                         // The parser refuses a listing with an entry outside the folder.
                         FUZZ_EXPECT(name.isEmpty() || liesInListedPath(name));
                         ++entries;
                         for (const auto algorithm : {RemotePermissions::DeriveInsideMount,
                                                      RemotePermissions::KeepServerLetters}) {
                             RemoteInfo info;
                             propertyMapToRemoteInfo(properties, algorithm, info);
                             FUZZ_EXPECT(info.size >= 0);
                             FUZZ_EXPECT(info.modtime >= 0);
                         }
                     });
    QObject::connect(&parser, &LsColXMLParser::directoryListingSubfolders,
                     [&](const QStringList &folders) {
                         for (const QString &folder : folders)
                             FUZZ_EXPECT(folder.isEmpty() || liesInListedPath(folder));
                     });
    QObject::connect(&parser, &LsColXMLParser::finishedWithoutError, [&] { finished = true; });

    const bool ok = parser.parse(body, &folderInfos, listedPath);
    // Success is reported exactly when the parse succeeds.
    FUZZ_EXPECT(ok == finished);
    for (auto it = folderInfos.cbegin(); it != folderInfos.cend(); ++it)
        FUZZ_EXPECT(it.key().isEmpty() || liesInListedPath(it.key()));
    return 0;
}
