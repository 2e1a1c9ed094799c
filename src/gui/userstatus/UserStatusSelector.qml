import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import com.brennic.desktopclient 1.0 as HX
import "tray"

// The user-status editor: the online status, the status message with its emoji, the
// predefined statuses and when the message clears, an error box, and the buttons that cancel,
// clear or set the message. Everything is the model's; this only binds and calls.
ColumnLayout {
    id: root
    objectName: "userStatusSelector"

    property HX.UserStatusSelectorModel userStatusSelectorModel

    spacing: Style.standardSpacing * 2

    ColumnLayout {
        id: statusButtonsLayout
        objectName: "onlineStatusBlock"

        Layout.fillWidth: true
        spacing: Style.smallSpacing

        EnforcedPlainTextLabel {
            Layout.fillWidth: true
            Layout.bottomMargin: Style.smallSpacing
            horizontalAlignment: Text.AlignHCenter
            font.bold: true
            text: qsTr("Online status")
        }

        GridLayout {
            id: topButtonsLayout

            property int maxButtonHeight: 0

            function updateMaxButtonHeight(newHeight) {
                maxButtonHeight = Math.max(maxButtonHeight, newHeight);
            }

            Layout.fillWidth: true
            columns: 2
            rows: 2
            columnSpacing: Style.smallSpacing
            rowSpacing: Style.smallSpacing

            UserStatusSelectorButton {
                objectName: "onlineStatusButton"
                readonly property int status: HX.UserStatus.Online
                Layout.fillWidth: true
                implicitWidth: 200
                checkable: true
                checked: root.userStatusSelectorModel.onlineStatus === status
                icon.source: root.userStatusSelectorModel.onlineIcon
                icon.color: "transparent"
                text: qsTr("Online")
                // A click toggles the button by itself: the model decides what shows.
                onClicked: {
                    root.userStatusSelectorModel.onlineStatus = status;
                    checked = Qt.binding(() => root.userStatusSelectorModel.onlineStatus === status);
                }
            }

            UserStatusSelectorButton {
                objectName: "awayStatusButton"
                readonly property int status: HX.UserStatus.Away
                Layout.fillWidth: true
                implicitWidth: 200
                checkable: true
                checked: root.userStatusSelectorModel.onlineStatus === status
                icon.source: root.userStatusSelectorModel.awayIcon
                icon.color: "transparent"
                text: qsTr("Away")
                onClicked: {
                    root.userStatusSelectorModel.onlineStatus = status;
                    checked = Qt.binding(() => root.userStatusSelectorModel.onlineStatus === status);
                }
            }

            UserStatusSelectorButton {
                objectName: "dndStatusButton"
                readonly property int status: HX.UserStatus.DoNotDisturb
                Layout.fillWidth: true
                Layout.preferredHeight: topButtonsLayout.maxButtonHeight
                implicitWidth: 200
                checkable: true
                checked: root.userStatusSelectorModel.onlineStatus === status
                icon.source: root.userStatusSelectorModel.dndIcon
                icon.color: "transparent"
                text: qsTr("Do not disturb")
                secondaryText: qsTr("Mute all notifications")
                onClicked: {
                    root.userStatusSelectorModel.onlineStatus = status;
                    checked = Qt.binding(() => root.userStatusSelectorModel.onlineStatus === status);
                }
                Component.onCompleted: topButtonsLayout.updateMaxButtonHeight(implicitHeight)
                onImplicitHeightChanged: topButtonsLayout.updateMaxButtonHeight(implicitHeight)
            }

            UserStatusSelectorButton {
                objectName: "invisibleStatusButton"
                readonly property int status: HX.UserStatus.Invisible
                // An offline user shows as invisible.
                readonly property bool shown: root.userStatusSelectorModel.onlineStatus === status
                                              || root.userStatusSelectorModel.onlineStatus
                                                 === HX.UserStatus.Offline
                Layout.fillWidth: true
                Layout.preferredHeight: topButtonsLayout.maxButtonHeight
                implicitWidth: 200
                checkable: true
                checked: shown
                icon.source: root.userStatusSelectorModel.invisibleIcon
                icon.color: "transparent"
                text: qsTr("Invisible")
                secondaryText: qsTr("Appear offline")
                onClicked: {
                    root.userStatusSelectorModel.onlineStatus = status;
                    checked = Qt.binding(() => shown);
                }
                Component.onCompleted: topButtonsLayout.updateMaxButtonHeight(implicitHeight)
                onImplicitHeightChanged: topButtonsLayout.updateMaxButtonHeight(implicitHeight)
            }
        }
    }

    ColumnLayout {
        id: userStatusMessageLayout
        objectName: "statusMessageBlock"

        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: Style.smallSpacing

        EnforcedPlainTextLabel {
            Layout.fillWidth: true
            Layout.bottomMargin: Style.smallSpacing
            horizontalAlignment: Text.AlignHCenter
            font.bold: true
            text: qsTr("Status message")
        }

        RowLayout {
            id: statusFieldLayout
            Layout.fillWidth: true
            spacing: 0

            AbstractButton {
                id: fieldButton
                objectName: "emojiButton"

                readonly property bool showBorder: hovered || checked || emojiDialog.visible
                readonly property color borderColor: showBorder ? Style.hxBlue : palette.dark

                Layout.preferredWidth: userStatusMessageTextField.height
                Layout.preferredHeight: userStatusMessageTextField.height
                padding: 0
                hoverEnabled: true
                z: showBorder ? 2 : 0
                text: root.userStatusSelectorModel.userStatusEmoji

                contentItem: EnforcedPlainTextLabel {
                    text: fieldButton.text
                    font.family: Style.emojiFontFamily
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }

                // Only the left corners are round: a square copy covers the right half, and an
                // inner strip hides the border lines where the two meet.
                background: Item {
                    Rectangle {
                        anchors.fill: parent
                        radius: Style.slightlyRoundedButtonRadius
                        color: palette.button
                        border.width: Style.normalBorderWidth
                        border.color: fieldButton.borderColor
                    }
                    Rectangle {
                        x: parent.width / 2
                        width: parent.width / 2 + 1
                        height: parent.height
                        color: palette.button
                        border.width: Style.normalBorderWidth
                        border.color: fieldButton.borderColor
                    }
                    Rectangle {
                        x: parent.width / 4
                        y: Style.normalBorderWidth
                        width: parent.width / 2
                        height: parent.height - 2 * Style.normalBorderWidth
                        color: palette.button
                    }
                }

                onClicked: emojiDialog.open()
            }

            Popup {
                id: emojiDialog
                objectName: "emojiPopup"

                padding: 0
                margins: 0
                clip: true
                parent: Overlay.overlay
                anchors.centerIn: Overlay.overlay
                // The picker lies over the page's rows: the page is shaded below it, so that its
                // frame stands above the page instead of seeming to cut through the texts.
                dim: true
                Overlay.modeless: Rectangle {
                    objectName: "emojiPopupShade"
                    color: Qt.rgba(0, 0, 0, 0.3)
                }

                background: Rectangle {
                    color: palette.base
                    border.width: Style.normalBorderWidth
                    border.color: palette.dark
                    radius: Style.slightlyRoundedButtonRadius
                }

                EmojiPicker {
                    id: emojiPicker
                    onChosen: function(emoji) {
                        root.userStatusSelectorModel.userStatusEmoji = emoji;
                        emojiDialog.close();
                    }
                }
            }

            TextField {
                id: userStatusMessageTextField
                objectName: "statusMessageField"

                Layout.fillWidth: true
                Layout.preferredHeight: contentHeight + 2 * Style.smallSpacing
                placeholderText: qsTr("What is your status?")
                placeholderTextColor: palette.dark
                text: root.userStatusSelectorModel.userStatusMessage
                verticalAlignment: TextInput.AlignVCenter
                selectByMouse: true
                onEditingFinished: root.userStatusSelectorModel.userStatusMessage = text

                readonly property color borderColor: activeFocus ? Style.hxBlue : palette.dark

                // The mirror of the emoji button: only the right corners are round.
                background: Item {
                    Rectangle {
                        anchors.fill: parent
                        radius: Style.slightlyRoundedButtonRadius
                        color: palette.base
                        border.width: Style.normalBorderWidth
                        border.color: userStatusMessageTextField.borderColor
                    }
                    Rectangle {
                        width: parent.width / 2
                        height: parent.height
                        color: palette.base
                        border.width: Style.normalBorderWidth
                        border.color: userStatusMessageTextField.borderColor
                    }
                    Rectangle {
                        x: parent.width / 4
                        y: Style.normalBorderWidth
                        width: parent.width / 2
                        height: parent.height - 2 * Style.normalBorderWidth
                        color: palette.base
                    }
                }
            }
        }

        ScrollView {
            id: predefinedStatusesView
            objectName: "predefinedStatusesView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            // The list shows whole rows only, none cut in half at its end; the room left over
            // stays below it. A list longer than that shows its scroll bar.
            readonly property real rowHeight: predefinedStatusesList.count > 0
                ? predefinedStatusesList.contentHeight / predefinedStatusesList.count : 0
            readonly property bool overflows: predefinedStatusesList.contentHeight > height
            bottomPadding: rowHeight > 0 && overflows ? height % rowHeight : 0
            ScrollBar.vertical.policy: overflows ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

            ListView {
                id: predefinedStatusesList
                objectName: "predefinedStatusesList"
                spacing: 0
                // Its own end, above the scroll view's padding, cuts the rows off.
                clip: true
                model: root.userStatusSelectorModel.predefinedStatuses

                delegate: PredefinedStatusButton {
                    objectName: "predefinedStatusButton"
                    width: predefinedStatusesList.width
                    leftPadding: 0
                    emojiWidth: fieldButton.width
                    internalSpacing: statusFieldLayout.spacing
                                     + userStatusMessageTextField.leftPadding
                    emoji: modelData.icon
                    statusText: modelData.message
                    clearAtText: root.userStatusSelectorModel.clearAtReadable(modelData)
                    onClicked: root.userStatusSelectorModel.setPredefinedStatus(modelData)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Style.smallSpacing

            EnforcedPlainTextLabel {
                Layout.fillWidth: true
                Layout.fillHeight: true
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                text: qsTr("Clear status message after")
            }

            BasicComboBox {
                id: clearComboBox
                objectName: "clearAfterBox"

                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: implicitWidth
                model: root.userStatusSelectorModel.clearStageTypes
                textRole: "display"
                valueRole: "clearStageType"
                // What the model makes of the choice, not the entry's own text.
                displayText: root.userStatusSelectorModel.clearAtDisplayString
                onActivated: root.userStatusSelectorModel.setClearAt(currentValue)
            }
        }
    }

    ErrorBox {
        objectName: "userStatusErrorBox"
        Layout.preferredWidth: parent.width
        visible: root.userStatusSelectorModel.errorMessage !== ""
        text: "Error: " + root.userStatusSelectorModel.errorMessage
    }

    RowLayout {
        objectName: "userStatusButtons"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignBottom

        UserStatusSelectorButton {
            objectName: "cancelButton"
            Layout.fillHeight: true
            Layout.minimumWidth: implicitWidth
            primary: true
            text: qsTr("Cancel")
            // Nothing is sent: the edits go with the page.
            onClicked: root.userStatusSelectorModel.finished()
        }

        UserStatusSelectorButton {
            objectName: "clearStatusButton"
            Layout.fillWidth: true
            Layout.fillHeight: true
            primary: true
            text: qsTr("Clear status message")
            onClicked: root.userStatusSelectorModel.clearUserStatus()
        }

        UserStatusSelectorButton {
            objectName: "setStatusButton"
            Layout.fillWidth: true
            Layout.fillHeight: true
            primary: true
            colored: true
            text: qsTr("Set status message")
            onClicked: root.userStatusSelectorModel.setUserStatus()
        }
    }
}
