#include "shareqmltypes.h"

#include "datefieldbackend.h"
#include "qmlmodule.h"
#include "shareemodel.h"
#include "sharemodel.h"
#include "sortedsharemodel.h"

#include <QtQml>

namespace ZAV {

void registerShareQmlTypes()
{
    using namespace QmlModule;
    qmlRegisterType<ShareModel>(uri, versionMajor, versionMinor, "ShareModel");
    qmlRegisterType<ShareeModel>(uri, versionMajor, versionMinor, "ShareeModel");
    qmlRegisterType<SortedShareModel>(uri, versionMajor, versionMinor, "SortedShareModel");
    qmlRegisterType<Quick::DateFieldBackend>(uri, versionMajor, versionMinor, "DateFieldBackend");
    qmlRegisterUncreatableMetaObject(Sharee::staticMetaObject, uri, versionMajor, versionMinor,
                                     "Sharee", QStringLiteral("Access to Type enum"));
    qRegisterMetaType<SharePtr>("SharePtr");
    qRegisterMetaType<ShareePtr>("ShareePtr");
}

} // namespace ZAV
