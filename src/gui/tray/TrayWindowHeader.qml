import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import com.brennic.desktopclient 1.0 as HX

// The coloured row at the top of the tray window: the current account with its menu, the
// folders button and the apps button. Everything in it takes the account's header text colour.
Rectangle {
    id: root

    SystemPalette {
        id: windowPalette
    }

    readonly property alias currentAccountHeaderButton: currentAccountHeaderButton
    readonly property alias openLocalFolderButton: openLocalFolderButton
    readonly property alias appsMenu: appsMenu
    // The tallest a menu may be to stay inside the window.
    property int maxMenuHeight: Style.trayWindowHeight
    // The icon of the window's sync status, for the folders button's badge.
    property url syncStatusIcon: ""

    color: Style.currentUserHeaderColor

    palette.text: Style.currentUserHeaderTextColor
    palette.windowText: Style.currentUserHeaderTextColor
    palette.buttonText: Style.currentUserHeaderTextColor

    RowLayout {
        id: trayWindowHeaderLayout

        anchors.fill: parent
        spacing: 0

        CurrentAccountHeaderButton {
            id: currentAccountHeaderButton
            objectName: "currentAccountHeaderButton"

            parentBackgroundColor: root.color
            maxMenuHeight: root.maxMenuHeight
            Layout.preferredWidth: Style.currentAccountButtonWidth
            Layout.fillHeight: true
        }

        // Pushes the two buttons to the right.
        Item {
            Layout.fillWidth: true
        }

        TrayFoldersMenuButton {
            id: openLocalFolderButton
            objectName: "openLocalFolderButton"

            visible: currentUser ? currentUser.hasLocalFolder : false
            currentUser: HX.UserModel.currentUser
            parentBackgroundColor: root.color
            syncStatusIcon: root.syncStatusIcon

            Layout.alignment: Qt.AlignRight
            Layout.preferredWidth: Style.trayWindowHeaderHeight
            Layout.fillHeight: true

            onClicked: {
                if (userHasGroupFolders) {
                    toggleMenuOpen()
                } else {
                    HX.UserModel.openCurrentAccountLocalFolder()
                }
            }

            onFolderEntryTriggered: (fullFolderPath, isGroupFolder) => {
                if (isGroupFolder) {
                    HX.UserModel.openCurrentAccountFolderFromTrayInfo(fullFolderPath)
                } else {
                    HX.UserModel.openCurrentAccountLocalFolder()
                }
            }
        }

        HeaderButton {
            id: trayWindowAppsButton
            objectName: "trayWindowAppsButton"

            icon.source: "image://svgimage-custom-color/more-apps.svg/" + palette.windowText
            Layout.fillHeight: true

            Accessible.role: Accessible.ButtonMenu
            Accessible.name: qsTr("More apps")
            Accessible.onPressAction: trayWindowAppsButton.clicked()

            onClicked: {
                if (appsMenuListView.count <= 0) {
                    HX.UserModel.openCurrentAccountServer()
                } else if (appsMenu.visible) {
                    appsMenu.close()
                } else {
                    appsMenu.open()
                }
            }

            Menu {
                id: appsMenu
                objectName: "appsMenu"

                // The window's colours, not the header's.
                parent: Overlay.overlay
                palette.base: windowPalette.base
                palette.window: windowPalette.window
                palette.text: windowPalette.text
                palette.windowText: windowPalette.windowText
                palette.buttonText: windowPalette.buttonText
                palette.button: windowPalette.button
                palette.dark: windowPalette.dark
                width: Style.trayWindowWidth * Style.trayWindowMenuWidthFactor
                // Ends at the window's bottom at the latest.
                height: Math.min(implicitHeight, Style.trayWindowHeight - y)

                onAboutToShow: {
                    const origin = trayWindowAppsButton.mapToItem(null, 0, 0)
                    // Below the button, but inside the window: the window shows no more of it.
                    x = Math.min(origin.x + Style.trayWindowMenuOffsetX,
                                 parent.width - width - Style.trayWindowBorderWidth)
                    y = origin.y + trayWindowAppsButton.height + Style.trayWindowMenuOffsetY
                }
                closePolicy: Menu.CloseOnPressOutsideParent | Menu.CloseOnEscape

                contentItem: ScrollView {
                    id: appsMenuScrollView
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                    data: HX.WheelHandler {
                        target: appsMenuScrollView.contentItem
                    }

                    ListView {
                        id: appsMenuListView
                        objectName: "appsMenuListView"

                        implicitHeight: contentHeight
                        model: HX.UserAppsModel
                        interactive: true
                        clip: true
                        currentIndex: appsMenu.currentIndex

                        delegate: MenuItem {
                            id: appEntry
                            objectName: "appEntry" + index

                            required property int index
                            required property string appName
                            required property url appUrl
                            required property string appIconUrl

                            width: appsMenuListView.width
                            text: appName
                            font.pixelSize: Style.topLinePixelSize
                            icon.source: appIconUrl
                            icon.color: palette.windowText
                            hoverEnabled: true

                            onTriggered: {
                                HX.UserAppsModel.openAppUrl(appUrl)
                                appsMenu.close()
                            }

                            Accessible.role: Accessible.MenuItem
                            Accessible.name: qsTr("Open %1 in browser").arg(appName)
                            Accessible.onPressAction: appEntry.triggered()
                        }
                    }
                }
            }
        }
    }
}
