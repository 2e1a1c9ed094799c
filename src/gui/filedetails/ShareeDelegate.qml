import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import "qrc:/qml/src/gui/tray"

// One candidate of the recipient search: the search-globally row's icon, and the candidate's
// name (the server's text, never read as markup).
ItemDelegate {
    id: root

    text: model.display

    contentItem: RowLayout {
        id: contentRow
        height: visible ? implicitHeight : 0

        Loader {
            id: iconLoader
            objectName: "shareeIconLoader"
            Layout.preferredWidth: active ? shareeLabel.height : 0
            Layout.preferredHeight: shareeLabel.height
            Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
            active: model.icon !== ""
            visible: active

            sourceComponent: Image {
                objectName: "shareeIcon"
                smooth: true
                antialiasing: true
                mipmap: true
                fillMode: Image.PreserveAspectFit
                horizontalAlignment: Image.AlignLeft
                verticalAlignment: Image.AlignVCenter
                source: model.icon
                sourceSize.width: shareeLabel.height
                sourceSize.height: shareeLabel.height
            }
        }

        EnforcedPlainTextLabel {
            id: shareeLabel
            objectName: "shareeLabel"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            text: root.text
        }
    }
}
