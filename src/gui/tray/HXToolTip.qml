import QtQuick
import QtQuick.Controls

ToolTip {
    id: toolTip

    clip: true
    delay: Qt.styleHints.mousePressAndHoldInterval
    contentItem: EnforcedPlainTextLabel {
        text: toolTip.text
        wrapMode: Text.Wrap
    }
}
