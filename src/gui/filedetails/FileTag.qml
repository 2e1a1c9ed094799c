import QtQuick
import QtQuick.Controls
import Style 1.0
import "../tray"

// One tag of a file, as a rounded label.
EnforcedPlainTextLabel {
    objectName: "fileTag"

    padding: Style.smallSpacing
    elide: Text.ElideRight

    background: Rectangle {
        border.color: palette.dark
        border.width: Style.normalBorderWidth
        radius: Style.veryRoundedButtonRadius
        color: palette.base
    }
}
