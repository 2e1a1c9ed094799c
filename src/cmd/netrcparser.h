#pragma once

#include <QHash>
#include <QLoggingCategory>
#include <QPair>
#include <QString>

namespace ZAV {

Q_DECLARE_LOGGING_CATEGORY(lcNetrc)

// Reads user names and passwords from a netrc file, so that the console program can log in
// without them on its command line. Only "machine", "login", "password" and "default" mean
// something; every other keyword is taken to have one value, which is skipped.
class NetrcParser
{
public:
    using LoginPair = QPair<QString, QString>;

    // An empty name stands for ".netrc" in the user's home folder.
    explicit NetrcParser(const QString &fileName = QString());

    // False when the file cannot be read, ends in a keyword without its value, holds no
    // usable entry, or gives others access to the passwords it holds.
    bool parse();

    // The entry of exactly that machine name, else the default entry (possibly empty).
    LoginPair loginForHost(const QString &host) const;

    QString fileName() const { return _fileName; }

private:
    QHash<QString, LoginPair> _machines;
    LoginPair _defaultLogin;
    QString _fileName;
};

} // namespace ZAV
