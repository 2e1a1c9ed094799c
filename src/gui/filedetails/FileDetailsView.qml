import QtQuick
import QtQuick.Controls
import com.brennic.desktopclient 1.0 as HX

// The file-details page on a stack of its own, on which the sharing view pushes its detail
// pages: the content of the file-details window and of the tray window's drawer.
StackView {
    id: root
    objectName: "fileDetailsView"

    property alias accountState: fileDetailsPage.accountState
    property alias localPath: fileDetailsPage.localPath
    property alias showCloseButton: fileDetailsPage.showCloseButton
    property alias accentColor: fileDetailsPage.accentColor
    // The page's facts of the file (the window's title names the file).
    readonly property alias fileDetails: fileDetailsPage.fileDetails
    property bool backgroundsVisible: true

    signal closeButtonClicked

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
        objectName: "fileDetailsViewBackground"
        color: palette.base
        visible: root.backgroundsVisible
    }

    initialItem: FileDetailsPage {
        id: fileDetailsPage
        width: root.width
        height: root.height
        backgroundsVisible: root.backgroundsVisible
        rootStackView: root
        onCloseButtonClicked: root.closeButtonClicked()
    }
}
