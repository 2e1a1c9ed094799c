import QtQuick
import QtQuick.Controls
import Style 1.0
import com.brennic.desktopclient 1.0 as HX

// The page of the tray's user-status drawer for one account of the account list; it owns the
// model, which fetches the status anew each time the page opens.
Page {
    id: page
    objectName: "userStatusSelectorPage"

    signal finished

    property int userIndex: -1
    property HX.UserStatusSelectorModel model: HX.UserStatusSelectorModel {
        objectName: "userStatusSelectorModel"
        userIndex: page.userIndex
        onFinished: page.finished()
    }

    padding: Style.standardSpacing * 2

    // The desktop's colours, passed on by name: the scene's plain items do not pass the
    // window's on to the labels below them by themselves.
    palette.base: HX.Theme.systemPalette.base
    palette.window: HX.Theme.systemPalette.window
    palette.text: HX.Theme.systemPalette.text
    palette.windowText: HX.Theme.systemPalette.windowText
    palette.button: HX.Theme.systemPalette.button
    palette.buttonText: HX.Theme.systemPalette.buttonText
    palette.dark: HX.Theme.systemPalette.dark
    palette.mid: HX.Theme.systemPalette.mid
    palette.midlight: HX.Theme.systemPalette.midlight
    palette.light: HX.Theme.systemPalette.light
    palette.highlight: HX.Theme.systemPalette.highlight
    palette.highlightedText: HX.Theme.systemPalette.highlightedText
    palette.placeholderText: HX.Theme.systemPalette.placeholderText
    palette.toolTipBase: HX.Theme.systemPalette.toolTipBase
    palette.toolTipText: HX.Theme.systemPalette.toolTipText

    background: Rectangle {
        color: palette.base
        radius: Style.trayWindowRadius
    }

    contentItem: UserStatusSelector {
        userStatusSelectorModel: page.model
        spacing: Style.standardSpacing
    }
}
