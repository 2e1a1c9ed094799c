/*
 * Gives the abstract connector its QObject parent and its out-of-line destructor.
 */
#include "ocs/userstatusconnector.h"

namespace ZAV {

UserStatusConnector::UserStatusConnector(QObject *parent)
    : QObject(parent)
{ }

UserStatusConnector::~UserStatusConnector() = default;

} // namespace ZAV
