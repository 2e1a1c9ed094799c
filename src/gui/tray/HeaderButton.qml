import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0

// An icon button of the tray window's header.
Button {
    id: root

    display: AbstractButton.IconOnly
    flat: true
    hoverEnabled: Style.hoverEffectsEnabled
    padding: 0

    icon.width: Style.headerButtonIconSize
    icon.height: Style.headerButtonIconSize
    icon.color: palette.buttonText

    Layout.alignment: Qt.AlignRight
    Layout.preferredWidth: Style.trayWindowHeaderHeight
    Layout.preferredHeight: Style.trayWindowHeaderHeight

    background: HeaderButtonHoverHighlight {}
    palette.windowText: background.contentColor
    palette.buttonText: background.contentColor
}
