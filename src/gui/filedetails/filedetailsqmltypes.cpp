#include "filedetailsqmltypes.h"

#include "fileactivitylistmodel.h"
#include "filedetails.h"
#include "filetagmodel.h"
#include "qmlmodule.h"

#include <QtQml>

namespace ZAV {

void registerFileDetailsQmlTypes()
{
    using namespace QmlModule;
    qmlRegisterType<FileDetails>(uri, versionMajor, versionMinor, "FileDetails");
    qmlRegisterType<FileActivityListModel>(uri, versionMajor, versionMinor,
                                           "FileActivityListModel");
    qmlRegisterAnonymousType<FileTagModel>(uri, versionMajor);
}

} // namespace ZAV
