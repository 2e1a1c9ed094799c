import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import "tray"

// An error text on a tinted background with a solid stripe along its left edge; with a close
// button, a bold "Error" title row above it.
Item {
    id: errorBox

    property string text: ""
    property color backgroundColor: Style.errorBoxBackgroundColor
    property bool showCloseButton: false

    signal closeButtonClicked

    implicitHeight: errorMessageLayout.implicitHeight + (2 * Style.standardSpacing)
    implicitWidth: errorMessageLayout.implicitWidth + (2 * Style.standardSpacing) + solidStripe.width

    Rectangle {
        objectName: "errorBoxBackground"
        anchors.fill: parent
        color: errorBox.backgroundColor
        opacity: 0.2
    }

    Rectangle {
        id: solidStripe
        objectName: "errorBoxStripe"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        width: Style.errorBoxStripeWidth
        color: errorBox.backgroundColor
    }

    GridLayout {
        id: errorMessageLayout

        anchors.fill: parent
        anchors.margins: Style.standardSpacing
        anchors.leftMargin: Style.standardSpacing + solidStripe.width
        columns: 2

        EnforcedPlainTextLabel {
            objectName: "errorTitle"
            Layout.fillWidth: true
            visible: errorBox.showCloseButton
            text: qsTr("Error")
            font.bold: true
        }

        Button {
            objectName: "errorBoxCloseButton"
            Layout.preferredWidth: Style.iconButtonWidth
            Layout.preferredHeight: Style.iconButtonWidth
            visible: errorBox.showCloseButton
            enabled: visible
            display: AbstractButton.IconOnly
            background: null
            icon.source: "image://svgimage-custom-color/close.svg/" + palette.buttonText
            // The icon comes tinted already.
            icon.color: "transparent"
            onClicked: errorBox.closeButtonClicked()
        }

        EnforcedPlainTextLabel {
            objectName: "errorMessage"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.columnSpan: 2
            text: errorBox.text
            wrapMode: Text.WordWrap
        }
    }
}
