import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import com.brennic.desktopclient 1.0 as HX
import "qrc:/qml/src/gui"
import "qrc:/qml/src/gui/tray"

// The edit page of one share. Every value comes from the share list's roles of the row; every
// change goes up as a signal, and a control waits (busy indicator) until its role changed.
Page {
    id: root
    objectName: "shareDetailsPage"

    signal closeShareDetails
    signal deleteShare
    signal createNewLinkShare
    signal toggleAllowEditing(bool enable)
    signal toggleAllowResharing(bool enable)
    signal toggleHideDownload(bool enable)
    signal togglePasswordProtect(bool enable)
    signal toggleExpirationDate(bool enable)
    signal toggleNoteToRecipient(bool enable)
    signal permissionModeChanged(int permissionMode)
    signal setLinkShareLabel(string label)
    signal setExpireDate(var milliseconds)
    signal setPassword(string password)
    signal setNote(string note)

    property var fileDetails: null
    property var shareModelData: ({})
    property bool canCreateLinkShares: true
    property bool serverAllowsResharing: true

    readonly property var share: shareModelData.share ?? ({})
    readonly property string link: shareModelData.link ?? ""
    readonly property string note: shareModelData.note ?? ""
    readonly property string password: shareModelData.password ?? ""
    readonly property var expireDate: shareModelData.expireDate
    readonly property var maximumExpireDate: shareModelData.enforcedMaximumExpireDate
    readonly property string linkShareLabel: shareModelData.linkShareLabel ?? ""
    readonly property bool resharingAllowed: shareModelData.resharingAllowed ?? false
    readonly property bool editingAllowed: shareModelData.editingAllowed ?? false
    readonly property bool hideDownload: shareModelData.hideDownload ?? false
    readonly property bool noteEnabled: shareModelData.noteEnabled ?? false
    readonly property bool expireDateEnabled: shareModelData.expireDateEnabled ?? false
    readonly property bool expireDateEnforced: shareModelData.expireDateEnforced ?? false
    readonly property bool passwordProtectEnabled: shareModelData.passwordProtectEnabled ?? false
    readonly property bool passwordEnforced: shareModelData.passwordEnforced ?? false
    readonly property bool isSharePermissionChangeInProgress: shareModelData.isSharePermissionChangeInProgress ?? false
    readonly property bool isHideDownloadInProgress: shareModelData.isHideDownloadInProgress ?? false
    readonly property int currentPermissionMode: shareModelData.currentPermissionMode ?? 0

    readonly property string passwordPlaceholder: "\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF"
    readonly property bool isLinkShare: shareModelData.shareType === HX.ShareModel.ShareTypeLink
    readonly property bool isEmailShare: shareModelData.shareType === HX.ShareModel.ShareTypeEmail
    readonly property bool shareSupportsPassword: isLinkShare || isEmailShare
    readonly property bool isFolderItem: shareModelData.sharedItemType === HX.ShareModel.SharedItemTypeFolder
    readonly property bool isEncryptedItem: shareModelData.sharedItemType === HX.ShareModel.SharedItemTypeEncryptedFile
                                            || shareModelData.sharedItemType === HX.ShareModel.SharedItemTypeEncryptedFolder
                                            || shareModelData.sharedItemType === HX.ShareModel.SharedItemTypeEncryptedTopLevelFolder

    property bool waitingForNoteEnabledChange: false
    property bool waitingForExpireDateEnabledChange: false
    property bool waitingForPasswordProtectEnabledChange: false
    property bool waitingForExpireDateChange: false
    property bool waitingForLinkShareLabelChange: false
    property bool waitingForPasswordChange: false
    property bool waitingForNoteChange: false

    function showPasswordSetError(message) {
        passwordErrorBox.message = message !== "" ? message
                                                  : qsTr("An error occurred setting the share password.");
    }

    function resetNoteField() {
        noteTextEdit.text = note;
        waitingForNoteChange = false;
    }

    function resetLinkShareLabelField() {
        linkShareLabelTextField.text = linkShareLabel;
        waitingForLinkShareLabelChange = false;
    }

    function resetPasswordField() {
        passwordTextField.text = password !== "" ? password : passwordPlaceholder;
        waitingForPasswordChange = false;
    }

    function resetExpireDateField() {
        expireDateField.updateText();
        waitingForExpireDateChange = false;
    }

    function resetNoteEnabledField() {
        noteEnabledCheckBox.checked = noteEnabled;
        waitingForNoteEnabledChange = false;
    }

    function resetExpireDateEnabledField() {
        expireDateEnabledCheckBox.checked = expireDateEnabled;
        waitingForExpireDateEnabledChange = false;
    }

    function resetPasswordProtectEnabledField() {
        passwordProtectEnabledCheckBox.checked = passwordProtectEnabled;
        waitingForPasswordProtectEnabledChange = false;
    }

    // The permission controls show what the server holds again once no change is under way:
    // a refused change leaves the clicked state behind otherwise.
    function resetPermissionControls() {
        allowEditingCheckBox.checked = editingAllowed;
        viewOnlyRadioButton.checked = currentPermissionMode === HX.ShareModel.ModeViewOnly;
        uploadEditingRadioButton.checked = currentPermissionMode === HX.ShareModel.ModeUploadAndEditing;
        fileDropRadioButton.checked = currentPermissionMode === HX.ShareModel.ModeFileDropOnly;
        allowResharingCheckBox.checked = resharingAllowed;
        hideDownloadEnabledCheckBox.checked = hideDownload;
    }

    function resetMenu() {
        resetNoteField();
        resetPasswordField();
        resetLinkShareLabelField();
        resetExpireDateField();
        resetNoteEnabledField();
        resetExpireDateEnabledField();
        resetPasswordProtectEnabledField();
    }

    onShareChanged: resetMenu()
    onNoteChanged: resetNoteField()
    onPasswordChanged: resetPasswordField()
    onLinkShareLabelChanged: resetLinkShareLabelField()
    onExpireDateChanged: resetExpireDateField()
    onNoteEnabledChanged: resetNoteEnabledField()
    onExpireDateEnabledChanged: resetExpireDateEnabledField()
    onPasswordProtectEnabledChanged: resetPasswordProtectEnabledField()
    onIsSharePermissionChangeInProgressChanged: {
        if (!isSharePermissionChangeInProgress)
            resetPermissionControls();
    }
    onIsHideDownloadInProgressChanged: {
        if (!isHideDownloadInProgress)
            hideDownloadEnabledCheckBox.checked = hideDownload;
    }

    padding: Style.standardSpacing * 2

    background: Rectangle {
        objectName: "shareDetailsBackground"
        color: HX.Theme.darkMode ? palette.base : "white"
        radius: 10
    }

    header: GridLayout {
        id: headerGridLayout

        columns: 3
        rows: 2
        rowSpacing: Style.standardSpacing / 2
        columnSpacing: Style.standardSpacing

        Image {
            objectName: "shareDetailsFileIcon"
            Layout.rowSpan: 2
            Layout.preferredWidth: Style.trayListItemIconSize
            Layout.leftMargin: Style.standardSpacing * 2
            Layout.topMargin: Style.standardSpacing * 2
            source: root.fileDetails ? root.fileDetails.iconUrl : ""
            sourceSize.width: Style.trayListItemIconSize
            sourceSize.height: Style.trayListItemIconSize
            fillMode: Image.PreserveAspectFit
        }

        EnforcedPlainTextLabel {
            objectName: "shareDetailsTitle"
            Layout.fillWidth: true
            Layout.topMargin: Style.standardSpacing * 2
            text: qsTr("Edit share")
            font.bold: true
            elide: Text.ElideRight
        }

        Button {
            objectName: "closeShareDetailsButton"
            Layout.rowSpan: 2
            Layout.preferredWidth: Style.activityListButtonWidth
            Layout.preferredHeight: Style.activityListButtonHeight
            Layout.rightMargin: Style.standardSpacing * 2
            Layout.topMargin: Style.standardSpacing * 2
            flat: true
            display: AbstractButton.IconOnly
            icon.source: "image://svgimage-custom-color/clear.svg/" + palette.buttonText
            icon.width: Style.activityListButtonIconSize
            icon.height: Style.activityListButtonIconSize
            icon.color: palette.buttonText
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Dismiss")
            onClicked: root.closeShareDetails()
        }

        EnforcedPlainTextLabel {
            objectName: "shareDetailsFileName"
            Layout.fillWidth: true
            text: root.fileDetails ? root.fileDetails.name : ""
            wrapMode: Text.Wrap
        }
    }

    component IconCell: Item {
        id: iconCell
        property string iconName: ""
        property color iconColor: "black"
        Layout.preferredWidth: 20
        Layout.preferredHeight: 20
        Image {
            anchors.centerIn: parent
            width: Style.smallIconSize
            height: Style.smallIconSize
            source: "image://svgimage-custom-color/" + iconCell.iconName + "/" + iconCell.iconColor
            sourceSize.width: Style.smallIconSize
            sourceSize.height: Style.smallIconSize
        }
    }

    // The style draws a box's frame a shade darker than the window, which vanishes into a dark
    // field: on a dark palette the frame lies between the field and the text instead.
    component DetailsCheckBox: CheckBox {
        id: detailsCheckBox
        spacing: Style.standardSpacing
        leftPadding: Style.smallSpacing
        rightPadding: Style.smallSpacing
        indicator.width: 20
        indicator.height: 20
        Layout.fillWidth: true
        Component.onCompleted: if (indicator.border) indicator.border.color = Qt.binding(() =>
            detailsCheckBox.visualFocus ? detailsCheckBox.palette.highlight
            : detailsCheckBox.palette.base.hslLightness < 0.5
              ? Qt.tint(detailsCheckBox.palette.base, Qt.rgba(detailsCheckBox.palette.text.r,
                    detailsCheckBox.palette.text.g, detailsCheckBox.palette.text.b, 0.45))
              : Qt.lighter(Qt.darker(detailsCheckBox.palette.window, 1.4), 1.1))
    }

    component DetailsRadioButton: RadioButton {
        id: detailsRadioButton
        spacing: Style.standardSpacing
        leftPadding: Style.smallSpacing
        rightPadding: Style.smallSpacing
        Layout.fillWidth: true
        Component.onCompleted: if (indicator.border) indicator.border.color = Qt.binding(() =>
            detailsRadioButton.visualFocus ? detailsRadioButton.palette.highlight
            : detailsRadioButton.palette.base.hslLightness < 0.5
              ? Qt.tint(detailsRadioButton.palette.base, Qt.rgba(detailsRadioButton.palette.text.r,
                    detailsRadioButton.palette.text.g, detailsRadioButton.palette.text.b, 0.45))
              : Qt.darker(detailsRadioButton.palette.window, 1.5))
    }

    component OverlayBusyIndicator: HXBusyIndicator {
        color: palette.dark
        running: visible
        z: 1
    }

    contentItem: ScrollView {
        id: scrollView
        contentWidth: availableWidth
        clip: true
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        ColumnLayout {
            id: moreMenu
            width: scrollView.availableWidth
            spacing: Style.smallSpacing

            RowLayout {
                objectName: "linkShareLabelRow"
                Layout.fillWidth: true
                visible: root.isLinkShare

                IconCell { iconName: "edit.svg"; iconColor: root.palette.dark }

                HXInputTextField {
                    id: linkShareLabelTextField
                    objectName: "linkShareLabelTextField"
                    Layout.fillWidth: true
                    text: root.linkShareLabel
                    placeholderText: qsTr("Share label")
                    enabled: root.isLinkShare && !root.waitingForLinkShareLabelChange

                    onAccepted: {
                        if (text === root.linkShareLabel)
                            return;
                        root.setLinkShareLabel(text);
                        root.waitingForLinkShareLabelChange = true;
                    }

                    OverlayBusyIndicator {
                        objectName: "linkShareLabelBusyIndicator"
                        anchors.fill: parent
                        visible: root.waitingForLinkShareLabelChange
                    }
                }
            }

            DetailsCheckBox {
                id: allowEditingCheckBox
                objectName: "allowEditingCheckBox"
                visible: !root.isFolderItem && !root.isEncryptedItem
                text: qsTr("Allow upload and editing")
                checked: root.editingAllowed
                enabled: !root.isSharePermissionChangeInProgress
                onClicked: root.toggleAllowEditing(checked)

                OverlayBusyIndicator {
                    anchors.fill: parent
                    visible: root.isSharePermissionChangeInProgress
                }
            }

            ColumnLayout {
                objectName: "permissionModeGroup"
                Layout.fillWidth: true
                visible: root.isFolderItem && !root.isEncryptedItem
                spacing: Style.smallSpacing

                ButtonGroup {
                    id: permissionModeGroup
                }

                DetailsRadioButton {
                    id: viewOnlyRadioButton
                    objectName: "viewOnlyRadioButton"
                    ButtonGroup.group: permissionModeGroup
                    text: qsTr("View only")
                    checked: root.currentPermissionMode === HX.ShareModel.ModeViewOnly
                    enabled: !root.isSharePermissionChangeInProgress
                    onClicked: root.permissionModeChanged(HX.ShareModel.ModeViewOnly)
                }

                DetailsRadioButton {
                    id: uploadEditingRadioButton
                    objectName: "uploadEditingRadioButton"
                    ButtonGroup.group: permissionModeGroup
                    text: qsTr("Allow upload and editing")
                    checked: root.currentPermissionMode === HX.ShareModel.ModeUploadAndEditing
                    enabled: !root.isSharePermissionChangeInProgress
                    onClicked: root.permissionModeChanged(HX.ShareModel.ModeUploadAndEditing)
                }

                DetailsRadioButton {
                    id: fileDropRadioButton
                    objectName: "fileDropRadioButton"
                    ButtonGroup.group: permissionModeGroup
                    text: qsTr("File drop (upload only)")
                    checked: root.currentPermissionMode === HX.ShareModel.ModeFileDropOnly
                    enabled: !root.isSharePermissionChangeInProgress
                    onClicked: root.permissionModeChanged(HX.ShareModel.ModeFileDropOnly)
                }

                DetailsCheckBox {
                    id: allowResharingCheckBox
                    objectName: "allowResharingCheckBox"
                    text: qsTr("Allow resharing")
                    checked: root.resharingAllowed
                    visible: root.serverAllowsResharing
                    enabled: visible && !root.isSharePermissionChangeInProgress
                    onClicked: root.toggleAllowResharing(checked)

                    Connections {
                        target: root
                        function onResharingAllowedChanged() {
                            allowResharingCheckBox.checked = root.resharingAllowed;
                        }
                    }
                }

                OverlayBusyIndicator {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Style.standardPrimaryButtonHeight
                    visible: root.isSharePermissionChangeInProgress
                }
            }

            DetailsCheckBox {
                id: hideDownloadEnabledCheckBox
                objectName: "hideDownloadCheckBox"
                visible: root.isLinkShare
                text: qsTr("Hide download")
                checked: root.hideDownload
                enabled: !root.isHideDownloadInProgress
                onClicked: root.toggleHideDownload(checked)

                OverlayBusyIndicator {
                    anchors.fill: parent
                    visible: root.isHideDownloadInProgress
                }
            }

            DetailsCheckBox {
                id: passwordProtectEnabledCheckBox
                objectName: "passwordProtectCheckBox"
                visible: root.shareSupportsPassword
                text: qsTr("Password protect")
                checked: root.passwordProtectEnabled
                enabled: visible && !root.waitingForPasswordProtectEnabledChange && !root.passwordEnforced
                onClicked: {
                    root.togglePasswordProtect(checked);
                    root.waitingForPasswordProtectEnabledChange = true;
                }

                OverlayBusyIndicator {
                    anchors.fill: parent
                    visible: root.waitingForPasswordProtectEnabledChange
                }
            }

            RowLayout {
                objectName: "passwordRow"
                Layout.fillWidth: true
                visible: root.shareSupportsPassword && root.passwordProtectEnabled

                IconCell { iconName: "lock-https.svg"; iconColor: root.palette.dark }

                HXInputTextField {
                    id: passwordTextField
                    objectName: "passwordTextField"
                    Layout.fillWidth: true
                    // Shown only on request: a password on screen is one anybody near sees.
                    echoMode: showPasswordButton.checked ? TextInput.Normal : TextInput.Password
                    text: root.password !== "" ? root.password : root.passwordPlaceholder
                    enabled: visible && root.passwordProtectEnabled && !root.waitingForPasswordChange
                             && !root.waitingForPasswordProtectEnabledChange

                    onAccepted: {
                        if (text === root.password || text === root.passwordPlaceholder)
                            return;
                        passwordErrorBox.message = "";
                        root.setPassword(text);
                        root.waitingForPasswordChange = true;
                    }

                    OverlayBusyIndicator {
                        objectName: "passwordBusyIndicator"
                        anchors.fill: parent
                        visible: root.waitingForPasswordChange
                                 || root.waitingForPasswordProtectEnabledChange
                    }
                }

                Button {
                    id: showPasswordButton
                    objectName: "showPasswordButton"
                    Layout.preferredWidth: Style.activityListButtonWidth
                    Layout.preferredHeight: Style.activityListButtonHeight
                    checkable: true
                    flat: true
                    focusPolicy: Qt.NoFocus
                    display: AbstractButton.IconOnly
                    icon.source: "image://svgimage-custom-color/eye.svg/" + palette.buttonText
                    icon.width: Style.smallIconSize
                    icon.height: Style.smallIconSize
                    icon.color: checked ? Style.accentColor : palette.buttonText
                    ToolTip.visible: hovered
                    ToolTip.text: checked ? qsTr("Hide password") : qsTr("Show password")
                }
            }

            ErrorBox {
                id: passwordErrorBox
                objectName: "passwordErrorBox"

                property string message: ""

                Layout.fillWidth: true
                Layout.topMargin: Style.smallSpacing
                Layout.bottomMargin: Style.smallSpacing
                visible: message !== ""
                text: message
            }

            DetailsCheckBox {
                id: expireDateEnabledCheckBox
                objectName: "expireDateCheckBox"
                text: qsTr("Set expiration date")
                checked: root.expireDateEnabled
                enabled: !root.waitingForExpireDateEnabledChange && !root.expireDateEnforced
                onClicked: {
                    root.toggleExpirationDate(checked);
                    root.waitingForExpireDateEnabledChange = true;
                }

                OverlayBusyIndicator {
                    anchors.fill: parent
                    visible: root.waitingForExpireDateEnabledChange
                }
            }

            RowLayout {
                objectName: "expireDateRow"
                Layout.fillWidth: true
                visible: root.expireDateEnabled

                IconCell { iconName: "calendar.svg"; iconColor: root.palette.dark }

                HXInputDateField {
                    id: expireDateField
                    objectName: "expireDateField"
                    Layout.fillWidth: true

                    // Today's local date; its next day as a date in UTC.
                    readonly property var tomorrowUtcMs: {
                        const now = new Date();
                        return Date.UTC(now.getFullYear(), now.getMonth(), now.getDate() + 1);
                    }

                    dateInMs: root.expireDate ?? 0
                    maximumDateMs: root.maximumExpireDate ?? 0
                    minimumDateMs: tomorrowUtcMs
                    enabled: root.expireDateEnabled && !root.waitingForExpireDateChange
                             && !root.waitingForExpireDateEnabledChange

                    onUserAcceptedDate: {
                        root.setExpireDate(dateInMs);
                        root.waitingForExpireDateChange = true;
                    }

                    OverlayBusyIndicator {
                        objectName: "expireDateBusyIndicator"
                        anchors.fill: parent
                        visible: root.waitingForExpireDateEnabledChange || root.waitingForExpireDateChange
                    }
                }
            }

            DetailsCheckBox {
                id: noteEnabledCheckBox
                objectName: "noteCheckBox"
                text: qsTr("Note to recipient")
                checked: root.noteEnabled
                enabled: !root.waitingForNoteEnabledChange
                onClicked: {
                    root.toggleNoteToRecipient(checked);
                    root.waitingForNoteEnabledChange = true;
                }

                OverlayBusyIndicator {
                    anchors.fill: parent
                    visible: root.waitingForNoteEnabledChange
                }
            }

            RowLayout {
                objectName: "noteRow"
                Layout.fillWidth: true
                visible: root.noteEnabled

                IconCell { iconName: "edit.svg"; iconColor: root.palette.dark }

                HXInputTextEdit {
                    id: noteTextEdit
                    objectName: "noteTextEdit"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(Style.talkReplyTextFieldPreferredHeight, contentHeight)
                    submitButton.height: Math.min(Style.talkReplyTextFieldPreferredHeight, height - 2)
                    text: root.note
                    enabled: root.noteEnabled && !root.waitingForNoteChange && !root.waitingForNoteEnabledChange
                    // A note just switched on holds the program's prompt, not the user's words:
                    // it is shown dimmed, and whatever the user types replaces it.
                    readonly property bool showsPrompt:
                        text === qsTranslate("ZAV::ShareModel", "Enter a note for the recipient")
                    color: showsPrompt ? root.palette.dark : root.palette.text
                    onActiveFocusChanged: {
                        if (activeFocus && showsPrompt)
                            selectAll();
                    }

                    onEditingFinished: {
                        // Disabling the edit while it waits takes its focus, which ends the
                        // editing once more: that is no second change.
                        if (root.waitingForNoteChange || text === root.note)
                            return;
                        root.setNote(text);
                        root.waitingForNoteChange = true;
                    }

                    OverlayBusyIndicator {
                        objectName: "noteBusyIndicator"
                        anchors.fill: parent
                        visible: root.waitingForNoteChange || root.waitingForNoteEnabledChange
                    }
                }
            }

            Button {
                objectName: "unshareButton"
                Layout.fillWidth: true
                Layout.preferredHeight: Style.standardPrimaryButtonHeight
                icon.source: "image://svgimage-custom-color/close.svg/" + palette.buttonText
                icon.width: Style.extraSmallIconSize
                icon.height: Style.extraSmallIconSize
                icon.color: palette.buttonText
                text: qsTr("Unshare")
                onClicked: root.deleteShare()
            }

            Button {
                objectName: "addAnotherLinkButton"
                Layout.fillWidth: true
                Layout.preferredHeight: Style.standardPrimaryButtonHeight
                icon.source: "image://svgimage-custom-color/add.svg/" + palette.buttonText
                icon.width: Style.extraSmallIconSize
                icon.height: Style.extraSmallIconSize
                icon.color: palette.buttonText
                text: qsTr("Add another link")
                visible: root.isLinkShare && root.canCreateLinkShares
                enabled: visible
                onClicked: root.createNewLinkShare()
            }
        }
    }

    footer: DialogButtonBox {
        objectName: "shareDetailsFooter"
        visible: root.isLinkShare
        topPadding: 0
        bottomPadding: Style.standardSpacing * 2
        rightPadding: Style.standardSpacing * 2
        leftPadding: Style.standardSpacing * 2
        alignment: Qt.AlignRight | Qt.AlignVCenter
        background: Item {}

        Button {
            id: copyShareLinkButton
            objectName: "copyShareLinkButton"

            icon.source: "image://svgimage-custom-color/copy.svg/" + palette.buttonText
            icon.width: Style.smallIconSize
            icon.height: Style.smallIconSize
            icon.color: palette.buttonText
            text: shareLinkCopied ? qsTr("Share link copied!") : qsTr("Copy share link")

            property bool shareLinkCopied: false

            Behavior on implicitWidth {
                NumberAnimation { duration: Style.shortAnimationDuration }
            }

            onClicked: {
                clipboardHelper.copyText(root.link);
                shareLinkCopied = true;
                if (!shareLinkCopiedTimer.running)
                    shareLinkCopiedTimer.start();
            }

            Timer {
                id: shareLinkCopiedTimer
                objectName: "shareLinkCopiedTimer"
                interval: Style.veryLongAnimationDuration
                repeat: false
                onTriggered: copyShareLinkButton.shareLinkCopied = false
            }
        }
    }

    // The clipboard is reached through a text edit that nobody sees.
    TextEdit {
        id: clipboardHelper
        visible: false

        function copyText(text) {
            clipboardHelper.text = text;
            clipboardHelper.selectAll();
            clipboardHelper.copy();
            clipboardHelper.clear();
        }
    }
}
