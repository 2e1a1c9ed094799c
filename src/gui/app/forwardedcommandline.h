#pragma once

#include <QString>
#include <QStringList>

namespace ZAV {

// The messages that a second start of the program sends to the running instance: its whole
// command line, or the request to show the main window.
//
// The arguments are joined with "|". An argument that holds "|" itself (a file name may) has
// it written as "%7C", and "%" as "%25", so every argument arrives whole; arguments without
// either character travel unchanged.
class ForwardedCommandLine
{
public:
    static constexpr char parseOptionsPrefix[] = "MSG_PARSEOPTIONS:";
    static constexpr char showMainDialogMessage[] = "MSG_SHOWMAINDIALOG";

    // "MSG_PARSEOPTIONS:" and the arguments, the program path first.
    static QString toMessage(const QStringList &arguments);
    static bool isParseOptionsMessage(const QString &message);
    // The arguments of a "MSG_PARSEOPTIONS:" message, the sender's program path first.
    static QStringList fromMessage(const QString &message);
};

} // namespace ZAV
