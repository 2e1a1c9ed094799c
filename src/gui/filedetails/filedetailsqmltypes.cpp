/*
 * Publishes the file-details models to QML under the URI and version that QmlModule supplies, so
 * it has to run before QML that uses them is loaded.
 */
#include "filedetails/filedetailsqmltypes.h"

#include "base/qmlmodule.h"
#include "filedetails/fileactivitylistmodel.h"
#include "filedetails/filedetails.h"
#include "filedetails/filetagmodel.h"

#include <QtQml>

namespace ZAV {

void registerFileDetailsQmlTypes()
{
    using namespace QmlModule;
    qmlRegisterType<FileDetails>(uri, versionMajor, versionMinor, "FileDetails");
    qmlRegisterType<FileActivityListModel>(uri, versionMajor, versionMinor,
                                           "FileActivityListModel");
    // QML can hold this type but not create it: its constructor needs a path and an account.
    qmlRegisterAnonymousType<FileTagModel>(uri, versionMajor);
}

} // namespace ZAV
