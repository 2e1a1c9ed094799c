/*
 * Makes the sharing types known to QML and to Qt's meta-type system, which has to happen before
 * QML that uses them is loaded.
 */
#include "filedetails/shareqmltypes.h"

#include "base/qmlmodule.h"
#include "filedetails/datefieldbackend.h"
#include "filedetails/shareemodel.h"
#include "filedetails/sharemodel.h"
#include "filedetails/sortedsharemodel.h"

#include <QtQml>

namespace ZAV {

void registerShareQmlTypes()
{
    using namespace QmlModule;
    qmlRegisterType<ShareModel>(uri, versionMajor, versionMinor, "ShareModel");
    qmlRegisterType<ShareeModel>(uri, versionMajor, versionMinor, "ShareeModel");
    qmlRegisterType<SortedShareModel>(uri, versionMajor, versionMinor, "SortedShareModel");
    qmlRegisterType<Quick::DateFieldBackend>(uri, versionMajor, versionMinor, "DateFieldBackend");
    // QML can read the enumeration values but not create the object; the text is the error it gets
    // when it tries.
    qmlRegisterUncreatableMetaObject(Sharee::staticMetaObject, uri, versionMajor, versionMinor,
                                     "Sharee", QStringLiteral("Access to Type enum"));
    // Registered by name so that queued connections can carry these pointers.
    qRegisterMetaType<SharePtr>("SharePtr");
    qRegisterMetaType<ShareePtr>("ShareePtr");
}

} // namespace ZAV
