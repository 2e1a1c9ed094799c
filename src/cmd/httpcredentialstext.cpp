/*
 * Prompts for a new password for the same user and persists it before asked() is emitted.
 */
#include "httpcredentialstext.h"

#include "consoleprompt.h"

HttpCredentialsText::HttpCredentialsText(const QString &user, const QString &password)
    : HttpCredentials(user, password)
{ }

void HttpCredentialsText::askFromUser()
{
    _password = ZAV::promptPassword(user());
    _ready = true;
    persist();
    emit asked();
}
