import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import com.brennic.desktopclient 1.0 as HX

// One account in the account menu: avatar and status, name, status message and server, and
// the menu of what can be done with the account.
AbstractButton {
    id: userLine

    // The account's row in the account list, and its roles.
    property int row: -1
    property var model: ({})
    // The account menu that holds the line.
    property var hostMenu: null

    readonly property bool showStatus: model.isConnected === true && model.serverHasUserStatus === true

    signal showUserStatusSelector(int id)

    implicitHeight: Style.trayWindowHeaderHeight
    hoverEnabled: true

    Accessible.role: Accessible.MenuItem
    Accessible.name: qsTr("Switch to account") + " " + (model.name || "")
    Accessible.onPressAction: userLine.clicked()

    background: Rectangle {
        color: userLine.hovered ? palette.highlight : "transparent"
        opacity: 0.5
    }

    contentItem: RowLayout {
        id: userLineLayout
        spacing: Style.userLineSpacing

        Image {
            id: accountAvatar
            objectName: "accountAvatar"

            Layout.leftMargin: Style.accountIconsMenuMargin
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: Style.accountAvatarSize
            Layout.preferredHeight: Style.accountAvatarSize
            cache: false
            source: userLine.model.avatar !== undefined && userLine.model.avatar !== ""
                    ? userLine.model.avatar
                    : (Style.darkMode ? "image://avatars/fallbackWhite" : "image://avatars/fallbackBlack")
            sourceSize.width: Style.accountAvatarSize
            sourceSize.height: Style.accountAvatarSize

            Rectangle {
                id: accountStatusIndicatorBackground
                objectName: "accountStatusIndicatorBackground"

                visible: userLine.showStatus
                width: accountStatusIndicator.sourceSize.width + 2
                height: width
                anchors.bottom: accountAvatar.bottom
                anchors.right: accountAvatar.right
                radius: width * Style.trayFolderStatusIndicatorRadiusFactor
                color: palette.window
            }

            Image {
                id: accountStatusIndicator
                objectName: "accountStatusIndicator"

                visible: userLine.showStatus
                source: userLine.showStatus ? userLine.model.statusIcon : ""
                cache: false
                x: accountStatusIndicatorBackground.x + 1
                y: accountStatusIndicatorBackground.y + 1
                sourceSize.width: Style.accountAvatarStateIndicatorSize
                sourceSize.height: Style.accountAvatarStateIndicatorSize
                width: Style.accountAvatarStateIndicatorSize
                height: Style.accountAvatarStateIndicatorSize

                Accessible.role: Accessible.Indicator
                Accessible.name: userLine.model.desktopNotificationsAllowed
                                 ? qsTr("Current account status is online")
                                 : qsTr("Current account status is do not disturb")
            }
        }

        ColumnLayout {
            id: accountLabels
            spacing: 0
            Layout.leftMargin: Style.accountLabelsSpacing
            Layout.fillWidth: true
            Layout.fillHeight: true

            EnforcedPlainTextLabel {
                id: accountUser
                objectName: "accountUser"

                Layout.fillWidth: true
                Layout.alignment: Qt.AlignLeft | Qt.AlignBottom
                verticalAlignment: Text.AlignBottom
                text: userLine.model.name || ""
                elide: Text.ElideRight
                font.pixelSize: Style.topLinePixelSize
                font.bold: true
            }

            RowLayout {
                id: userStatus
                objectName: "userStatus"

                visible: userLine.showStatus
                         && ((userLine.model.statusEmoji || "") !== ""
                             || (userLine.model.statusMessage || "") !== "")
                Layout.fillWidth: true
                spacing: 0

                EnforcedPlainTextLabel {
                    id: emoji
                    visible: (userLine.model.statusEmoji || "") !== ""
                    text: userLine.model.statusEmoji || ""
                    topPadding: -Style.accountLabelsSpacing
                }

                EnforcedPlainTextLabel {
                    id: message
                    Layout.fillWidth: true
                    visible: (userLine.model.statusMessage || "") !== ""
                    text: userLine.model.statusMessage || ""
                    elide: Text.ElideRight
                    font.pixelSize: Style.subLinePixelSize
                    leftPadding: Style.accountLabelsSpacing
                }
            }

            EnforcedPlainTextLabel {
                id: accountServer
                objectName: "accountServer"

                Layout.fillWidth: true
                Layout.alignment: Qt.AlignLeft | Qt.AlignTop
                verticalAlignment: Text.AlignTop
                text: userLine.model.server || ""
                elide: Text.ElideRight
                font.pixelSize: Style.subLinePixelSize
            }
        }

        Button {
            id: userMoreButton
            objectName: "userMoreButton"

            flat: true
            display: AbstractButton.IconOnly
            Layout.preferredWidth: Style.headerButtonIconSize
            Layout.fillHeight: true
            icon.source: "image://svgimage-custom-color/more.svg/" + palette.windowText
            icon.color: palette.windowText

            Accessible.role: Accessible.ButtonMenu
            Accessible.name: qsTr("Account actions")
            Accessible.onPressAction: userMoreButton.clicked()

            onClicked: {
                if (userMoreButtonMenu.visible) {
                    userMoreButtonMenu.close()
                } else {
                    userMoreButtonMenu.popup()
                }
            }

            AutoSizingMenu {
                id: userMoreButtonMenu
                objectName: "userMoreButtonMenu"

                closePolicy: Menu.CloseOnPressOutsideParent | Menu.CloseOnEscape

                MenuItem {
                    id: setStatusButton
                    objectName: "setStatusButton"

                    visible: userLine.showStatus
                    height: visible ? implicitHeight : 0
                    text: qsTr("Set status")
                    font.pixelSize: Style.topLinePixelSize
                    hoverEnabled: true
                    onClicked: userLine.showUserStatusSelector(userLine.row)
                }

                MenuItem {
                    id: logInOutButton
                    objectName: "logInOutButton"

                    text: userLine.model.isConnected ? qsTr("Log out") : qsTr("Log in")
                    font.pixelSize: Style.topLinePixelSize
                    hoverEnabled: true
                    onClicked: {
                        if (userLine.model.isConnected) {
                            HX.UserModel.logout(userLine.row)
                        } else {
                            HX.UserModel.login(userLine.row)
                        }
                        userLine.closeAccountMenu()
                    }

                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: logInOutButton.clicked()
                }

                MenuItem {
                    id: removeAccountButton
                    objectName: "removeAccountButton"

                    text: qsTr("Remove account")
                    font.pixelSize: Style.topLinePixelSize
                    hoverEnabled: true
                    onClicked: {
                        // The menu closes first: a removed account takes its line (and this
                        // handler's object) away while the removal is still under way.
                        const row = userLine.row
                        userLine.closeAccountMenu()
                        HX.UserModel.removeAccount(row)
                    }

                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: removeAccountButton.clicked()
                }
            }
        }
    }

    function closeAccountMenu() {
        userMoreButtonMenu.close()
        if (hostMenu) {
            hostMenu.close()
        }
    }
}
