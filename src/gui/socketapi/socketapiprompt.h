#pragma once

#include <QString>

#include <functional>

class QObject;

namespace ZAV::SocketApiPrompt {

// Asks the user whether to go on with what a shell extension asked for: a question box
// without parent that blocks nothing; the answer comes later, and only while the context
// object lives. The object name tells the questions apart; the accept button carries
// acceptText, the other one "Cancel".
void confirm(QObject *context, const QString &objectName, const QString &title, const QString &text,
             const QString &acceptText, const std::function<void(bool confirmed)> &answer);

} // namespace ZAV::SocketApiPrompt
