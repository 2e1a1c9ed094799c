import QtQuick
import com.brennic.desktopclient 1.0 as HX
import "../tray"

// The Activity tab: the file's server activities, without action buttons.
ActivityList {
    id: root
    objectName: "fileActivityView"

    property alias localPath: fileActivityListModel.localPath
    property alias accountState: fileActivityListModel.accountState

    isFileActivityList: true
    model: HX.FileActivityListModel {
        id: fileActivityListModel
        objectName: "fileActivityListModel"
    }
}
