#pragma once

#include <QCoreApplication>
#include <QString>

namespace ZAV {

// The check of a new file name while the user types it in the rename dialogs: whether it may
// be confirmed, and the message that says what is wrong with it.
class NewFilenameCheck
{
    Q_DECLARE_TR_FUNCTIONS(NewFilenameCheck)

public:
    // The characters no new name may hold, in the order the message lists them.
    static const QString &forbiddenCharacters();

    // text: as typed; currentName: the file's name now.
    NewFilenameCheck(const QString &text, const QString &currentName);

    bool isUnchanged() const { return _unchanged; }
    // Neither unchanged nor invalid: the name may be confirmed (after trimming).
    bool isValid() const { return _valid; }
    // Empty when there is nothing to say.
    QString message() const { return _message; }

private:
    bool _unchanged = false;
    bool _valid = false;
    QString _message;
};

} // namespace ZAV
