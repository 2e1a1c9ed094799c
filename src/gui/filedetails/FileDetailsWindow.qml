import QtQuick
import QtQuick.Controls
import com.brennic.desktopclient 1.0 as HX

// The window of one file's details, which the tray opens for a path.
ApplicationWindow {
    id: root
    objectName: "fileDetailsWindow"

    property var accountState
    property string localPath: ""

    width: 400
    height: 500
    minimumWidth: 300
    minimumHeight: 300
    title: qsTr("File details of %1 · %2").arg(fileDetailsView.fileDetails.name)
                                          .arg(HX.Systray.windowTitle)

    LayoutMirroring.enabled: Qt.application.layoutDirection === Qt.RightToLeft
    LayoutMirroring.childrenInherit: true

    FileDetailsView {
        id: fileDetailsView
        anchors.fill: parent
        accountState: root.accountState
        localPath: root.localPath
    }
}
