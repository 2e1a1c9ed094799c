import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import com.brennic.desktopclient 1.0 as HX
import "./tray"

Item {
    id: root

    property alias itemSelected: selectItem.checked
    property alias itemPreviewUrl: itemPreview.source
    property alias itemVersionLabel: versionLabel.text
    property alias itemDateLabel: dateTimeLabel.text
    property alias itemFileSizeLabel: fileSizeLabel.text

    signal selectedChanged()

    implicitHeight: Math.max(selectItem.implicitHeight, itemPreview.height, labels.implicitHeight)

    CheckBox {
        // Fusion fills the box with the base colour, the dialog's own background here: a
        // shade apart keeps an empty box visible in a dark palette. Its frame is the window
        // colour darkened, which on a dark window is not seen: a lighter window there.
        palette.base: HX.Theme.systemPalette.alternateBase
        palette.window: Style.darkMode ? Qt.lighter(HX.Theme.systemPalette.window, 2.6)
                                       : HX.Theme.systemPalette.window
        id: selectItem
        objectName: "versionCheckBox"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        padding: 0
        spacing: 0
        onToggled: root.selectedChanged()
        Accessible.name: versionLabel.text
    }

    Image {
        id: itemPreview
        objectName: "versionPreview"
        anchors.left: selectItem.right
        anchors.verticalCenter: parent.verticalCenter
        width: 48
        height: 48
        sourceSize.width: 48
        sourceSize.height: 48
    }

    ColumnLayout {
        id: labels
        anchors.left: itemPreview.right
        anchors.leftMargin: 10
        // Room between this version's texts and the next column or the list's edge.
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        spacing: 0

        Item {
            Layout.fillHeight: true
        }

        EnforcedPlainTextLabel {
            id: versionLabel
            objectName: "versionLabel"
            Layout.fillWidth: true
            font.pixelSize: Style.fontPixelSizeResolveConflictsDialog
            elide: Text.ElideRight
        }

        EnforcedPlainTextLabel {
            id: dateTimeLabel
            objectName: "versionDateLabel"
            Layout.fillWidth: true
            font.pixelSize: Style.fontPixelSizeResolveConflictsDialog
            // A whole date takes most of a column: where it does not fit, it is set a little
            // smaller rather than cut or run out of the column.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.round(Style.fontPixelSizeResolveConflictsDialog * 0.75)
            elide: Text.ElideRight
        }

        EnforcedPlainTextLabel {
            id: fileSizeLabel
            objectName: "versionSizeLabel"
            Layout.fillWidth: true
            font.pixelSize: Style.fontPixelSizeResolveConflictsDialog
            elide: Text.ElideRight
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
