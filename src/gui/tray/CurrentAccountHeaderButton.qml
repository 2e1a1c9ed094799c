import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import com.brennic.desktopclient 1.0 as HX

// The current account in the tray window's header: avatar, status, name and server; a click
// opens the menu of accounts and of the program's own entries.
Button {
    id: root

    SystemPalette {
        id: windowPalette
    }

    readonly property alias userLineInstantiator: userLineInstantiator

    // The account lines made anew, so that they show the accounts as they are now.
    function resetAccountList() {
        userLineInstantiator.active = false
        userLineInstantiator.active = true
    }
    readonly property alias accountMenu: accountMenu
    property color parentBackgroundColor: "transparent"
    // The tallest the menu may be to stay inside the window.
    property int maxMenuHeight: Style.trayWindowHeight

    readonly property var currentUser: HX.UserModel.currentUser

    // "Set status" of an account's line: the window opens its user-status drawer for the row.
    signal showUserStatusSelector(int id)
    readonly property bool showStatus: currentUser !== null && currentUser.isConnected
                                       && currentUser.serverHasUserStatus

    display: AbstractButton.IconOnly
    flat: true
    padding: 0
    hoverEnabled: Style.hoverEffectsEnabled

    Accessible.role: Accessible.ButtonMenu
    Accessible.name: qsTr("Current account")
    Accessible.onPressAction: root.clicked()

    background: HeaderButtonHoverHighlight {}
    palette.windowText: background.contentColor

    onClicked: {
        syncPauseButton.text = HX.Systray.syncIsPaused ? qsTr("Resume sync for all")
                                                       : qsTr("全ての同期を一時停止")
        if (accountMenu.visible) {
            accountMenu.close()
        } else {
            accountMenu.open()
        }
    }

    Menu {
        id: accountMenu
        objectName: "accountMenu"

        // The window's colours, not the header's.
        parent: Overlay.overlay
        palette.base: windowPalette.base
        palette.window: windowPalette.window
        palette.text: windowPalette.text
        palette.windowText: windowPalette.windowText
        palette.buttonText: windowPalette.buttonText
        palette.button: windowPalette.button
        palette.dark: windowPalette.dark
        // The accounts' lines are as wide as the button.
        width: Math.max(root.width, implicitWidth)
        height: Math.min(implicitHeight, root.maxMenuHeight)

        onAboutToShow: {
            const origin = root.mapToItem(null, 0, 0)
            x = origin.x + 2
            y = origin.y + Style.trayWindowHeaderHeight + 2
        }
        closePolicy: Menu.CloseOnPressOutsideParent | Menu.CloseOnEscape

        onClosed: root.resetAccountList()

        Instantiator {
            id: userLineInstantiator

            model: HX.UserModel
            delegate: MenuItem {
                id: accountEntry
                objectName: "accountEntry" + index

                required property int index
                required property var model

                padding: 0
                contentItem: UserLine {
                    id: userLine
                    objectName: "userLine" + accountEntry.index

                    row: accountEntry.index
                    model: accountEntry.model
                    hostMenu: accountMenu

                    onShowUserStatusSelector: (id) => {
                        root.showUserStatusSelector(id)
                        accountMenu.close()
                    }
                    onClicked: HX.UserModel.currentUserId = accountEntry.index
                }
            }

            onObjectAdded: (index, object) => accountMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => accountMenu.removeItem(object)
        }

        MenuItem {
            id: addAccountButton
            objectName: "addAccountButton"

            visible: HX.Systray.enableAddAccount
            height: visible ? implicitHeight : 0
            hoverEnabled: true
            text: qsTr("アカウント追加")
            font.pixelSize: Style.topLinePixelSize
            icon.source: "image://svgimage-custom-color/add.svg/" + palette.windowText
            icon.width: Style.accountAvatarSize
            icon.color: palette.windowText

            // The icon's column is as wide as the avatars above, the plus in it at its own
            // proportions (a button's icon would be stretched to the column), and the text
            // lines up with the account names.
            contentItem: Row {
                spacing: Style.userLineSpacing + Style.accountLabelsSpacing

                Item {
                    width: addAccountButton.icon.width
                    height: Math.max(addAccountText.implicitHeight, Style.smallIconSize)

                    Image {
                        objectName: "addAccountIcon"
                        anchors.centerIn: parent
                        width: Style.smallIconSize
                        height: Style.smallIconSize
                        sourceSize: Qt.size(width, height)
                        source: addAccountButton.icon.source
                        fillMode: Image.PreserveAspectFit
                    }
                }

                EnforcedPlainTextLabel {
                    id: addAccountText
                    anchors.verticalCenter: parent.verticalCenter
                    text: addAccountButton.text
                    font: addAccountButton.font
                    color: palette.windowText
                }
            }

            onClicked: HX.UserModel.addAccount()

            Accessible.role: Accessible.MenuItem
            Accessible.name: qsTr("Add new account")
            Accessible.onPressAction: addAccountButton.clicked()
        }

        MenuSeparator {
            contentItem: Rectangle {
                implicitHeight: 1
                color: palette.dark
            }
        }

        MenuItem {
            id: syncPauseButton
            objectName: "syncPauseButton"

            hoverEnabled: true
            font.pixelSize: Style.topLinePixelSize
            onClicked: HX.Systray.syncIsPaused = !HX.Systray.syncIsPaused

            Accessible.role: Accessible.MenuItem
            Accessible.name: HX.Systray.syncIsPaused ? qsTr("Resume sync for all")
                                                     : qsTr("全ての同期を一時停止")
            Accessible.onPressAction: syncPauseButton.clicked()
        }

        MenuItem {
            id: settingsButton
            objectName: "settingsButton"

            hoverEnabled: true
            text: qsTr("設定")
            font.pixelSize: Style.topLinePixelSize
            onClicked: HX.Systray.openSettings()

            Accessible.role: Accessible.MenuItem
            Accessible.name: text
            Accessible.onPressAction: settingsButton.clicked()
        }

        MenuItem {
            id: exitButton
            objectName: "exitButton"

            hoverEnabled: true
            text: qsTr("終了")
            font.pixelSize: Style.topLinePixelSize
            onClicked: HX.Systray.shutdown()

            Accessible.role: Accessible.MenuItem
            Accessible.name: text
            Accessible.onPressAction: exitButton.clicked()
        }
    }

    contentItem: RowLayout {
        id: accountControlRowLayout

        height: Style.trayWindowHeaderHeight
        width: Style.currentAccountButtonWidth
        spacing: 0

        Image {
            id: currentAccountAvatar
            objectName: "currentAccountAvatar"

            Layout.leftMargin: Style.trayHorizontalMargin
            Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
            Layout.preferredWidth: Style.accountAvatarSize
            Layout.preferredHeight: Style.accountAvatarSize
            cache: false
            source: root.currentUser && root.currentUser.avatar !== ""
                    ? root.currentUser.avatar : "image://avatars/fallbackWhite"
            sourceSize.width: Style.accountAvatarSize
            sourceSize.height: Style.accountAvatarSize

            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Current account avatar")

            Rectangle {
                id: currentAccountStatusIndicatorBackground
                objectName: "currentAccountStatusIndicatorBackground"

                visible: root.showStatus
                width: Style.accountAvatarStateIndicatorSize + Style.trayFolderStatusIndicatorSizeOffset
                height: width
                radius: width * 0.5
                anchors.bottom: parent.bottom
                anchors.right: parent.right
                color: root.parentBackgroundColor
            }

            Image {
                id: currentAccountStatusIndicator
                objectName: "currentAccountStatusIndicator"

                visible: root.showStatus
                source: root.showStatus ? root.currentUser.statusIcon : ""
                cache: false
                x: currentAccountStatusIndicatorBackground.x + 1
                y: currentAccountStatusIndicatorBackground.y + 1
                sourceSize.width: Style.accountAvatarStateIndicatorSize
                sourceSize.height: Style.accountAvatarStateIndicatorSize
                width: Style.accountAvatarStateIndicatorSize
                height: Style.accountAvatarStateIndicatorSize

                Accessible.role: Accessible.Indicator
                Accessible.name: root.currentUser && root.currentUser.desktopNotificationsAllowed
                                 ? qsTr("Current account status is online")
                                 : qsTr("Current account status is do not disturb")
            }
        }

        Column {
            id: accountLabels

            Layout.leftMargin: Style.userStatusSpacing
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter

            EnforcedPlainTextLabel {
                id: currentAccountUser
                objectName: "currentAccountUser"

                width: Style.currentAccountLabelWidth
                text: root.currentUser ? root.currentUser.name : ""
                elide: Text.ElideRight
                color: palette.windowText
                font.pixelSize: Style.topLinePixelSize
                font.bold: true
            }

            EnforcedPlainTextLabel {
                id: currentAccountServer
                objectName: "currentAccountServer"

                width: Style.currentAccountLabelWidth
                text: root.currentUser ? root.currentUser.server : ""
                elide: Text.ElideRight
                color: palette.windowText
                // (The instantiator's count makes this follow added and removed accounts.)
                visible: userLineInstantiator.count >= 0 && HX.UserModel.numUsers() > 1
            }

            RowLayout {
                id: currentUserStatus
                objectName: "currentUserStatus"

                visible: root.showStatus
                spacing: Style.accountLabelsSpacing
                width: parent.width

                EnforcedPlainTextLabel {
                    id: emoji
                    objectName: "currentAccountStatusEmoji"

                    visible: root.currentUser !== null && root.currentUser.statusEmoji !== ""
                    width: Style.userStatusEmojiSize
                    text: root.currentUser ? root.currentUser.statusEmoji : ""
                }

                EnforcedPlainTextLabel {
                    id: message
                    objectName: "currentAccountStatusMessage"

                    Layout.fillWidth: true
                    Layout.maximumWidth: Style.currentAccountLabelWidth
                    visible: root.currentUser !== null && root.currentUser.statusMessage !== ""
                    width: Style.currentAccountLabelWidth
                    text: root.currentUser ? root.currentUser.statusMessage : ""
                    elide: Text.ElideRight
                    color: palette.windowText
                    font.pixelSize: Style.subLinePixelSize
                }
            }
        }

        Image {
            id: currentAccountDropDownCaret
            objectName: "currentAccountDropDownCaret"

            visible: !root.indicator
            Layout.alignment: Qt.AlignRight
            Layout.leftMargin: Style.accountDropDownCaretMargin
            Layout.rightMargin: Style.accountDropDownCaretMargin
            source: "image://svgimage-custom-color/caret-down.svg/" + palette.windowText
            sourceSize.width: Style.accountDropDownCaretSize
            sourceSize.height: Style.accountDropDownCaretSize
            Layout.preferredWidth: Style.accountDropDownCaretSize
            Layout.preferredHeight: Style.accountDropDownCaretSize

            Accessible.role: Accessible.PopupMenu
            Accessible.name: qsTr("Account switcher and settings menu")
        }
    }
}
