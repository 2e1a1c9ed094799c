import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import QtQuick.Controls
import Style 1.0
import com.brennic.desktopclient 1.0 as HX

// The small window shown while a file from the web interface is brought up to date for editing
// here; the tray makes at most one and takes it away.
ApplicationWindow {
    id: root
    objectName: "editFileLocallyLoadingDialog"

    property alias fileName: fileNameLabel.text

    flags: Qt.Dialog | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: palette.base
    width: 320
    height: contentLayout.implicitHeight

    // The controls take the application's palette, as the tray's other windows do.
    palette.window: HX.Theme.systemPalette.window
    palette.windowText: HX.Theme.systemPalette.windowText
    palette.base: HX.Theme.systemPalette.base
    palette.text: HX.Theme.systemPalette.text
    palette.button: HX.Theme.systemPalette.button
    palette.buttonText: HX.Theme.systemPalette.buttonText
    palette.light: HX.Theme.systemPalette.light
    palette.midlight: HX.Theme.systemPalette.midlight
    palette.mid: HX.Theme.systemPalette.mid
    palette.dark: HX.Theme.systemPalette.dark
    palette.shadow: HX.Theme.systemPalette.shadow
    palette.highlight: HX.Theme.systemPalette.highlight
    palette.highlightedText: HX.Theme.systemPalette.highlightedText

    LayoutMirroring.enabled: Application.layoutDirection === Qt.RightToLeft
    LayoutMirroring.childrenInherit: true

    Component.onCompleted: {
        HX.Systray.forceWindowInit(root);
        root.x = Screen.width / 2 - width / 2;
        root.y = Screen.height / 2 - height / 2;
        root.show();
        root.raise();
        root.requestActivate();
    }

    background: Rectangle {
        objectName: "editFileLocallyLoadingDialogBackground"
        color: palette.base
        radius: Style.trayWindowRadius
        border.color: palette.dark
    }

    ColumnLayout {
        id: contentLayout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Style.standardSpacing
        anchors.rightMargin: Style.standardSpacing
        spacing: Style.standardSpacing

        HXBusyIndicator {
            objectName: "editFileLocallyBusyIndicator"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Style.standardSpacing
            Layout.preferredWidth: Style.trayListItemIconSize
            Layout.preferredHeight: Style.trayListItemIconSize
            imageSourceSizeWidth: Style.trayListItemIconSize
            imageSourceSizeHeight: Style.trayListItemIconSize
            padding: 0
            color: palette.windowText
            running: true
        }

        EnforcedPlainTextLabel {
            id: fileNameLabel
            objectName: "editFileLocallyFileName"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            font.bold: true
            font.pixelSize: Style.topLinePixelSize
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideMiddle
            visible: text !== ""
        }

        EnforcedPlainTextLabel {
            objectName: "editFileLocallyOpeningLabel"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.bottomMargin: Style.standardSpacing
            text: qsTr("Opening file for local editing")
            font.pixelSize: Style.topLinePixelSize
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
    }
}
