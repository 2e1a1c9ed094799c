import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import "tray"

// A large button of the user-status page: an icon beside a text and an optional second line.
AbstractButton {
    id: root

    property string secondaryText: ""
    property bool colored: false
    property bool primary: false
    property bool highlighted: false
    readonly property bool showBorder: hovered || highlighted || checked
    readonly property bool hasIcon: icon.source.toString() !== ""
    readonly property bool hasText: text !== "" || secondaryText !== ""

    hoverEnabled: true
    padding: Style.standardSpacing

    background: Rectangle {
        radius: root.primary ? Style.veryRoundedButtonRadius : Style.mediumRoundedButtonRadius
        color: root.colored ? Style.hxBlue : palette.button
        opacity: root.colored && root.hovered ? Style.hoverOpacity : 1
        border.color: Style.hxBlue
        border.width: root.showBorder ? (root.primary ? Style.normalBorderWidth
                                                      : Style.thickBorderWidth)
                                      : 0
    }

    contentItem: GridLayout {
        columns: 2
        rows: 2
        columnSpacing: Style.standardSpacing
        rowSpacing: Style.standardSpacing / 2

        Image {
            Layout.row: 0
            Layout.column: 0
            Layout.rowSpan: 2
            Layout.columnSpan: root.hasText ? 1 : 2
            Layout.alignment: Qt.AlignCenter
            visible: root.hasIcon
            source: root.icon.source
            sourceSize.width: root.icon.width
            sourceSize.height: root.icon.height
            fillMode: Image.PreserveAspectFit
        }

        EnforcedPlainTextLabel {
            Layout.row: 0
            Layout.column: root.hasIcon ? 1 : 0
            Layout.rowSpan: root.secondaryText === "" ? 2 : 1
            Layout.columnSpan: root.hasIcon ? 1 : 2
            Layout.fillWidth: true
            visible: text !== ""
            text: root.text
            wrapMode: Text.Wrap
            font.bold: root.primary
            horizontalAlignment: root.primary ? Text.AlignHCenter : Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            // Light text on the brand colour, the palette's text on the button colour.
            color: root.colored ? "white" : palette.buttonText
        }

        EnforcedPlainTextLabel {
            Layout.row: 1
            Layout.column: root.hasIcon ? 1 : 0
            Layout.columnSpan: root.hasIcon ? 1 : 2
            Layout.fillWidth: true
            visible: text !== ""
            text: root.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: root.primary ? Text.AlignHCenter : Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            color: root.colored ? "white" : palette.buttonText
        }
    }
}
