#include "folders/foldermaninterface.h"

#include "folders/folder.h"
#include "utility.h"

#include <QDir>
#include <QPointer>

#include <array>
#include <utility>

namespace ZAV {

namespace {

QPointer<FolderManInterface> registered;

// The characters a settings group name cannot hold, with the token each becomes.
const std::array<std::pair<QLatin1String, QLatin1String>, 12> aliasTokens{{
    {QLatin1String("/"), QLatin1String("__SLASH__")},
    {QLatin1String("\\"), QLatin1String("__BSLASH__")},
    {QLatin1String("?"), QLatin1String("__QMARK__")},
    {QLatin1String("%"), QLatin1String("__PERCENT__")},
    {QLatin1String("*"), QLatin1String("__STAR__")},
    {QLatin1String(":"), QLatin1String("__COLON__")},
    {QLatin1String("|"), QLatin1String("__PIPE__")},
    {QLatin1String("\""), QLatin1String("__QUOTE__")},
    {QLatin1String("<"), QLatin1String("__LESS_THAN__")},
    {QLatin1String(">"), QLatin1String("__GREATER_THAN__")},
    {QLatin1String("["), QLatin1String("__PAR_OPEN__")},
    {QLatin1String("]"), QLatin1String("__PAR_CLOSE__")},
}};

const QLatin1String underscoresToken("__UNDERSCORES__");

} // namespace

FolderManInterface::FolderManInterface(QObject *parent)
    : QObject(parent)
{
    registered = this;
}

FolderManInterface::~FolderManInterface()
{
    if (registered == this)
        registered.clear();
}

FolderManInterface *FolderManInterface::instance()
{
    return registered.data();
}

void FolderManInterface::forceSyncForFolder(Folder *folder)
{
    if (!folder)
        return;
    folder->setSyncPaused(false);
    scheduleFolderForImmediateSync(folder);
}

QString FolderManInterface::escapeAlias(const QString &alias)
{
    // Two underscores in a row could begin a token's text, so they become a token of their
    // own: every group name then reads back as the alias it was made of.
    QString escaped;
    escaped.reserve(alias.size() + 16);
    for (qsizetype i = 0; i < alias.size(); ++i) {
        const QChar c = alias.at(i);
        if (c == QLatin1Char('_') && i + 1 < alias.size() && alias.at(i + 1) == QLatin1Char('_')) {
            escaped += underscoresToken;
            ++i;
            continue;
        }
        bool replaced = false;
        for (const auto &[character, token] : aliasTokens) {
            if (c == character.front()) {
                escaped += token;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            escaped += c;
    }
    return escaped;
}

QString FolderManInterface::unescapeAlias(const QString &alias)
{
    // One pass from the left, so that what one token gives back never joins the next.
    QString unescaped;
    unescaped.reserve(alias.size());
    for (qsizetype i = 0; i < alias.size();) {
        bool matched = false;
        if (QStringView(alias).mid(i).startsWith(QLatin1String("__"))) {
            if (QStringView(alias).mid(i).startsWith(underscoresToken)) {
                unescaped += QLatin1String("__");
                i += underscoresToken.size();
                continue;
            }
            for (const auto &[character, token] : aliasTokens) {
                if (QStringView(alias).mid(i).startsWith(token)) {
                    unescaped += character;
                    i += token.size();
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            unescaped += alias.at(i++);
    }
    return unescaped;
}

Folder *FolderManInterface::folderForPath(const QString &path) const
{
    const QString wanted = Utility::trailingSlashPath(QDir::cleanPath(path));
    Folder *matchIgnoringCase = nullptr;
    for (Folder *folder : map()) {
        const QString folderPath = Utility::trailingSlashPath(folder->cleanPath());
        if (wanted.startsWith(folderPath, Qt::CaseSensitive))
            return folder;
        if (!matchIgnoringCase && Utility::fsCasePreserving()
            && wanted.startsWith(folderPath, Qt::CaseInsensitive))
            matchIgnoringCase = folder;
    }
    return matchIgnoringCase;
}

} // namespace ZAV
