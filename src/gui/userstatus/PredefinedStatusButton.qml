import QtQuick
import QtQuick.Controls
import Style 1.0
import "tray"

// One of the server's predefined statuses: its emoji, its message and when it clears.
AbstractButton {
    id: root

    property int emojiWidth: -1
    property int internalSpacing: Style.standardSpacing
    property string emoji: ""
    property string statusText: ""
    property string clearAtText: ""

    hoverEnabled: true
    topPadding: Style.standardSpacing
    bottomPadding: Style.standardSpacing
    leftPadding: Style.standardSpacing / 2
    rightPadding: Style.standardSpacing / 2

    background: Rectangle {
        color: root.hovered || root.checked ? palette.highlight : palette.base
    }

    contentItem: Row {
        spacing: root.internalSpacing

        EnforcedPlainTextLabel {
            objectName: "predefinedStatusEmoji"
            width: root.emojiWidth > 0 ? root.emojiWidth : implicitWidth
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignHCenter
            text: root.emoji
            font.family: Style.emojiFontFamily
        }

        Row {
            spacing: Style.smallSpacing
            anchors.verticalCenter: parent.verticalCenter

            EnforcedPlainTextLabel {
                objectName: "predefinedStatusText"
                anchors.verticalCenter: parent.verticalCenter
                text: root.statusText
                font.bold: true
            }

            EnforcedPlainTextLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: "-"
            }

            EnforcedPlainTextLabel {
                objectName: "predefinedStatusClearAt"
                anchors.verticalCenter: parent.verticalCenter
                text: root.clearAtText
            }
        }
    }
}
