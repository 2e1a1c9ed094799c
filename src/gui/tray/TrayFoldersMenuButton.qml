import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import com.brennic.desktopclient 1.0 as HX

// The header's folders button: opens the local folder, or, when the account has group folders,
// a menu of the local and group folders. Its badge tells whether the account is connected.
HeaderButton {
    id: root

    SystemPalette {
        id: windowPalette
    }

    required property var currentUser
    readonly property bool userHasGroupFolders: currentUser !== null && currentUser !== undefined
                                                && currentUser.groupFolders.length > 0
    property color parentBackgroundColor: "transparent"
    // The state the window's sync status shows; while connected the badge shows it too, so
    // that the two never disagree. Empty: the plain connected badge.
    property url syncStatusIcon: ""

    property var openMenu: function () {}
    property var closeMenu: function () {}
    property var toggleMenuOpen: function () {}
    property bool isMenuVisible: false

    signal folderEntryTriggered(string fullFolderPath, bool isGroupFolder)

    implicitWidth: contentItem.implicitWidth
    visible: currentUser ? currentUser.hasLocalFolder : false
    display: AbstractButton.IconOnly

    HXToolTip {
        visible: root.hovered && !root.isMenuVisible
        text: root.userHasGroupFolders ? qsTr("Open local or group folders")
                                       : qsTr("Open local folder")
    }

    Accessible.role: root.userHasGroupFolders ? Accessible.ButtonMenu : Accessible.Button
    Accessible.name: root.userHasGroupFolders ? qsTr("Open local or group folders")
                                              : qsTr("Open local folder")
    Accessible.onPressAction: root.clicked()

    Loader {
        id: menuLoader
        active: root.userHasGroupFolders
        sourceComponent: foldersMenuComponent

        onLoaded: {
            root.openMenu = item.open
            root.closeMenu = item.close
            root.toggleMenuOpen = function () {
                if (item.visible) {
                    item.close()
                } else {
                    item.open()
                }
            }
        }
        onActiveChanged: {
            if (!active) {
                root.openMenu = function () {}
                root.closeMenu = function () {}
                root.toggleMenuOpen = function () {}
                root.isMenuVisible = false
            }
        }
    }

    Binding {
        target: root
        property: "isMenuVisible"
        value: menuLoader.item ? menuLoader.item.visible : false
        when: menuLoader.item !== null
    }

    contentItem: Item {
        implicitWidth: folderIcon.width + (caret.visible ? caret.width : 0)

        Image {
            id: folderIcon
            objectName: "folderIcon"

            anchors.centerIn: parent
            anchors.horizontalCenterOffset: caret.visible ? -caret.width / 2 : 0
            width: root.width * Style.trayFoldersMenuButtonMainIconSizeFraction
            height: width
            source: "image://svgimage-custom-color/folder.svg/" + palette.windowText
            sourceSize.width: width
            sourceSize.height: height
            cache: true

            Rectangle {
                id: folderStateIndicatorBackground
                objectName: "folderStateIndicatorBackground"

                width: Style.folderStateIndicatorSize + Style.trayFolderStatusIndicatorSizeOffset
                height: width
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.bottomMargin: Style.trayFoldersMenuButtonStateIndicatorBottomOffset
                radius: width * Style.trayFolderStatusIndicatorRadiusFactor
                color: root.parentBackgroundColor
            }

            Image {
                id: folderStateIndicator
                objectName: "folderStateIndicator"

                anchors.centerIn: folderStateIndicatorBackground
                width: Style.folderStateIndicatorSize
                height: width
                source: !(root.currentUser && root.currentUser.isConnected)
                        ? Style.stateOfflineImageSource
                        : (root.syncStatusIcon.toString() !== "" ? root.syncStatusIcon
                                                                 : Style.stateOnlineImageSource)
                sourceSize.width: width
                sourceSize.height: height
                cache: false

                Accessible.role: Accessible.Indicator
                Accessible.name: root.currentUser && root.currentUser.isConnected
                                 ? qsTr("Connected") : qsTr("Disconnected")
            }
        }

        Image {
            id: caret
            objectName: "folderCaret"

            visible: root.userHasGroupFolders
            anchors.left: folderIcon.right
            anchors.verticalCenter: folderIcon.verticalCenter
            width: root.width * Style.trayFoldersMenuButtonDropDownCaretIconSizeFraction
            height: width
            source: "image://svgimage-custom-color/caret-down.svg/" + palette.windowText
            sourceSize.width: width
            sourceSize.height: height
        }
    }

    Component {
        id: foldersMenuComponent

        AutoSizingMenu {
            id: foldersMenu
            objectName: "foldersMenu"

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
                const origin = root.mapToItem(null, 0, 0)
                // Below the button, but inside the window: the window shows no more of it.
                x = Math.min(origin.x + Style.trayWindowMenuOffsetX,
                             parent.width - width - Style.trayWindowBorderWidth)
                y = origin.y + root.height + Style.trayWindowMenuOffsetY
            }
            closePolicy: Menu.CloseOnPressOutsideParent | Menu.CloseOnEscape

            contentItem: ScrollView {
                id: foldersMenuScrollView
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                data: HX.WheelHandler {
                    target: foldersMenuScrollView.contentItem
                }

                ListView {
                    id: foldersMenuListView
                    objectName: "foldersMenuListView"

                    implicitHeight: contentHeight
                    model: root.currentUser ? root.currentUser.groupFolders : []
                    clip: true

                    Accessible.role: Accessible.PopupMenu
                    Accessible.name: qsTr("User group and local folders menu")

                    delegate: TrayFolderListItem {
                        id: folderEntry
                        objectName: "folderEntry" + index

                        required property int index
                        required property var modelData

                        width: foldersMenuListView.width
                        height: Style.standardPrimaryButtonHeight
                        text: modelData.name
                        subline: modelData.parentPath
                        toolTipText: modelData.isGroupFolder
                                     ? qsTr("Open group folder \"%1\"").arg(modelData.fullPath)
                                     : qsTr("Open local folder \"%1\"").arg(modelData.fullPath)
                        backgroundIconSource: "image://svgimage-custom-color/folder.svg/"
                                              + palette.windowText
                        // The group badge lies on the folder drawing: in the colour behind
                        // it, so that it shows.
                        iconSource: modelData.isGroupFolder
                                    ? "image://svgimage-custom-color/account-group.svg/"
                                      + palette.base
                                    : ""

                        onTriggered: {
                            foldersMenu.close()
                            root.folderEntryTriggered(modelData.fullPath, modelData.isGroupFolder)
                        }

                        Accessible.role: Accessible.MenuItem
                        Accessible.name: qsTr("Open %1 in file explorer").arg(modelData.name)
                        Accessible.onPressAction: folderEntry.triggered()
                    }
                }
            }
        }
    }
}
