// The tray's common components together, as the screenshot test shows them.
import QtQuick
import QtQuick.Controls
import Style 1.0
import com.brennic.desktopclient 1.0 as HX
import "qrc:/qml/src/gui"

ApplicationWindow {
    id: root
    width: Style.trayWindowWidth
    height: 700
    visible: true
    title: "Tray components"
    color: palette.window

    // The controls take the application's palette, as the tray's own windows do.
    palette.window: HX.Theme.systemPalette.window
    palette.windowText: HX.Theme.systemPalette.windowText
    palette.base: HX.Theme.systemPalette.base
    palette.alternateBase: HX.Theme.systemPalette.alternateBase
    palette.text: HX.Theme.systemPalette.text
    palette.button: HX.Theme.systemPalette.button
    palette.buttonText: HX.Theme.systemPalette.buttonText
    palette.brightText: HX.Theme.systemPalette.brightText
    palette.light: HX.Theme.systemPalette.light
    palette.midlight: HX.Theme.systemPalette.midlight
    palette.mid: HX.Theme.systemPalette.mid
    palette.dark: HX.Theme.systemPalette.dark
    palette.shadow: HX.Theme.systemPalette.shadow
    palette.highlight: HX.Theme.systemPalette.highlight
    palette.highlightedText: HX.Theme.systemPalette.highlightedText
    palette.toolTipBase: HX.Theme.systemPalette.toolTipBase
    palette.toolTipText: HX.Theme.systemPalette.toolTipText
    palette.placeholderText: HX.Theme.systemPalette.placeholderText
    palette.link: HX.Theme.systemPalette.link

    Rectangle {
        id: header
        objectName: "header"
        width: parent.width
        height: Style.trayWindowHeaderHeight
        color: Style.currentUserHeaderColor
        palette.windowText: Style.currentUserHeaderTextColor

        Row {
            anchors.fill: parent
            anchors.leftMargin: Style.trayHorizontalMargin
            spacing: Style.standardSpacing
            HXIconWithBackgroundImage {
                objectName: "avatar"
                anchors.verticalCenter: parent.verticalCenter
                width: Style.accountAvatarSize
                height: Style.accountAvatarSize
                sourceSize: Qt.size(width, height)
                source: "image://svgimage-custom-color/wizard-groupware.svg/" + Style.currentUserHeaderTextColor
            }
            ListItemLineAndSubline {
                anchors.verticalCenter: parent.verticalCenter
                width: Style.currentAccountLabelWidth
                spacing: Style.extraSmallSpacing
                lineText: "Anna Example"
                sublineText: "cloud.example.test"
            }
        }
    }

    Column {
        id: content
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Style.standardSpacing
        spacing: Style.standardSpacing

        ErrorBox {
            objectName: "errorBox"
            width: parent.width
            text: "Server replied \"503 Service Unavailable\" to \"GET /ocs/v2.php/search\""
        }

        ErrorBox {
            objectName: "closableErrorBox"
            width: parent.width
            showCloseButton: true
            text: "Search has failed for 'quarterly report'. Error: Connection closed"
        }

        Row {
            spacing: Style.standardSpacing
            HXBusyIndicator {
                objectName: "busy"
                width: 48
                height: 48
                running: true
            }
            EnforcedPlainTextLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: "Syncing Documents & Photos – 3 of 7 files"
            }
        }

        HXProgressBar {
            objectName: "progress"
            width: parent.width
            from: 0
            to: 100
            value: 60
        }

        Repeater {
            model: [
                { title: "Quarterly report.pdf", subline: "Changed by Bert · 5 minutes ago",
                  icon: "folder.svg", badge: "change.svg" },
                { title: "Holiday photos <2023>", subline: "", icon: "folder.svg", badge: "add.svg" },
                { title: "A title that is far too long for the width of the list, so it ends in an ellipsis",
                  subline: "Meeting notes, calendar and contacts", icon: "calendar.svg", badge: "" }
            ]
            delegate: Row {
                spacing: Style.standardSpacing
                HXIconWithBackgroundImage {
                    objectName: "listIcon" + index
                    width: Style.trayListItemIconSize
                    height: Style.trayListItemIconSize
                    sourceSize: Qt.size(width, height)
                    source: "image://svgimage-custom-color/" + modelData.icon + "/" + Style.accentColor
                    icon.source: modelData.badge === "" ? ""
                                 : "image://svgimage-custom-color/" + modelData.badge + "/" + palette.window
                    icon.width: Style.trayListItemIconSize / 2
                    icon.height: Style.trayListItemIconSize / 2
                    icon.sourceSize: Qt.size(icon.width, icon.height)
                }
                ListItemLineAndSubline {
                    anchors.verticalCenter: parent.verticalCenter
                    width: content.width - Style.trayListItemIconSize - Style.standardSpacing
                    lineText: modelData.title
                    sublineText: modelData.subline
                }
            }
        }

        EnforcedPlainTextLabel {
            id: tipAnchor
            text: "Hover for details"
            HXToolTip {
                objectName: "toolTip"
                visible: true
                text: "Shared by Anna with the group Team, who may edit and reshare it"
                width: 260
                x: 0
                y: parent.height + 4
            }
        }

        Item {
            width: 1
            height: 60
        }

        Button {
            id: menuButton
            objectName: "menuButton"
            text: "Account"
            AutoSizingMenu {
                id: menu
                objectName: "menu"
                y: menuButton.height
                MenuItem { text: "Add account" }
                MenuItem { text: "Pause synchronization for all accounts" }
                MenuItem { text: "Log out" }
            }
        }

    }

    // The project's own monochrome icons, in the window text colour.
    Row {
        objectName: "iconRow"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: Style.standardSpacing
        spacing: Style.smallSpacing
        Repeater {
            model: ["add", "delete", "change", "close", "clear", "search", "folder", "wizard-talk",
                    "deck", "wizard-groupware", "calendar", "email", "edit", "comment"]
            delegate: Image {
                objectName: "icon-" + modelData
                width: 24
                height: 24
                sourceSize: Qt.size(24, 24)
                source: "image://svgimage-custom-color/" + modelData + ".svg/" + palette.windowText
            }
        }
    }

    Component.onCompleted: menu.open()
}
