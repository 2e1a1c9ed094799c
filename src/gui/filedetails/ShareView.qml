import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import com.brennic.desktopclient 1.0 as HX
import "qrc:/qml/src/gui"
import "qrc:/qml/src/gui/tray"

// The sharing tab of a file or folder: who shared it with the user, the recipient search, the
// shares in their order, the server's errors, and the password a new share needs.
ColumnLayout {
    id: root
    objectName: "shareView"

    property string localPath: ""
    property var accountState: null
    // The file's facts (folder or not, icon, name), from the file-details page.
    property var fileDetails: null
    property int horizontalPadding: 0
    property int iconSize: 32
    property bool backgroundsVisible: true
    property color accentColor: Style.hxBlue
    property StackView rootStackView: StackView {}

    readonly property bool sharingPossible: shareModel && shareModel.canShare && shareModel.sharingEnabled
    readonly property bool userGroupSharingPossible: sharingPossible && shareModel.userGroupSharingEnabled
    readonly property bool publicLinkSharingPossible: sharingPossible && shareModel.publicLinkSharesEnabled
    readonly property bool serverAllowsResharing: shareModel && shareModel.serverAllowsResharing
    readonly property bool loading: sharingPossible && (!shareModel || shareModel.fetchOngoing
                                                        || !shareModel.hasInitialShareFetchCompleted
                                                        || waitingForSharesToChange)

    property bool waitingForSharesToChange: true
    property bool stopWaitingForSharesToChangeOnPasswordError: false

    readonly property HX.ShareModel shareModel: HX.ShareModel {
        accountState: root.accountState
        localPath: root.localPath

        onSharesChanged: root.waitingForSharesToChange = false
        onServerError: (code, message) => {
            errorBox.text = errorBox.text === "" ? message : errorBox.text + "\n\n" + message;
            errorBox.visible = true;
            root.waitingForSharesToChange = false;
        }
        onPasswordSetError: (shareId, code, message) => {
            if (root.stopWaitingForSharesToChangeOnPasswordError) {
                root.waitingForSharesToChange = false;
                root.stopWaitingForSharesToChangeOnPasswordError = false;
            }
        }
        onRequestPasswordForLinkShare: shareRequiresPasswordDialog.open()
        onRequestPasswordForEmailSharee: sharee => {
            shareRequiresPasswordDialog.sharee = sharee;
            shareRequiresPasswordDialog.open();
        }
    }

    spacing: 0

    ErrorBox {
        id: errorBox
        objectName: "shareErrorBox"

        Layout.fillWidth: true
        Layout.leftMargin: root.horizontalPadding
        Layout.rightMargin: root.horizontalPadding
        visible: false
        showCloseButton: true

        onCloseButtonClicked: {
            text = "";
            visible = false;
        }
    }

    RowLayout {
        objectName: "shareOwnerRow"

        Layout.fillWidth: true
        Layout.leftMargin: root.horizontalPadding
        Layout.rightMargin: root.horizontalPadding
        Layout.topMargin: Style.smallSpacing
        visible: root.shareModel.displayShareOwner
        spacing: Style.standardSpacing

        Image {
            objectName: "shareOwnerAvatar"
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            source: root.shareModel.shareOwnerAvatar
            sourceSize.width: 32
            sourceSize.height: 32
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            EnforcedPlainTextLabel {
                objectName: "sharedWithYouLabel"
                Layout.fillWidth: true
                visible: root.shareModel.displayShareOwner
                text: qsTr("Shared with you by %1").arg(root.shareModel.shareOwnerDisplayName)
                font.bold: true
                elide: Text.ElideRight
            }

            EnforcedPlainTextLabel {
                objectName: "sharedWithYouExpiryLabel"
                Layout.fillWidth: true
                visible: root.shareModel.sharedWithMeExpires
                text: qsTr("Expires in %1").arg(root.shareModel.sharedWithMeRemainingTimeString)
                elide: Text.ElideRight
            }
        }
    }

    ShareeSearchField {
        id: shareeSearchField
        Layout.fillWidth: true
        Layout.leftMargin: root.horizontalPadding
        Layout.rightMargin: root.horizontalPadding
        Layout.topMargin: Style.smallSpacing

        visible: root.userGroupSharingPossible
        // The field stays usable while a search is out, so that typing goes on; an answer to
        // an earlier text is dropped by the model.
        enabled: visible && !root.loading && !root.shareModel.isShareDisabledEncryptedFolder

        accountState: root.accountState
        shareItemIsFolder: root.fileDetails ? root.fileDetails.isFolder === true : false
        shareeBlocklist: root.shareModel.sharees

        onShareeSelected: sharee => {
            root.waitingForSharesToChange = true;
            root.shareModel.createNewUserGroupShareFromQml(sharee);
        }
    }

    Loader {
        id: shareListLoader
        objectName: "shareListLoader"

        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: root.horizontalPadding
        Layout.rightMargin: root.horizontalPadding
        Layout.topMargin: Style.smallSpacing
        active: root.sharingPossible

        sourceComponent: Item {
            ScrollView {
                id: scrollView
                anchors.fill: parent
                clip: true
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                ListView {
                    id: shareList
                    objectName: "shareList"

                    enabled: !root.loading
                    spacing: Style.smallSpacing
                    model: HX.SortedShareModel {
                        sourceModel: root.shareModel
                    }

                    delegate: ShareDelegate {
                        id: shareDelegate

                        width: shareList.width
                        iconSize: root.iconSize
                        fileDetails: root.fileDetails
                        rootStackView: root.rootStackView
                        accentColor: root.accentColor
                        canCreateLinkShares: root.publicLinkSharingPossible
                        serverAllowsResharing: root.serverAllowsResharing

                        onCreateNewLinkShare: {
                            root.waitingForSharesToChange = true;
                            root.shareModel.createNewLinkShare();
                        }
                        onDeleteShare: {
                            root.waitingForSharesToChange = true;
                            root.shareModel.deleteShareFromQml(model.share);
                        }
                        onToggleAllowEditing: enable => root.shareModel.toggleShareAllowEditingFromQml(model.share, enable)
                        onToggleAllowResharing: enable => root.shareModel.toggleShareAllowResharingFromQml(model.share, enable)
                        onToggleHideDownload: enable => root.shareModel.toggleHideDownloadFromQml(model.share, enable)
                        onTogglePasswordProtect: enable => root.shareModel.toggleSharePasswordProtectFromQml(model.share, enable)
                        onToggleExpirationDate: enable => root.shareModel.toggleShareExpirationDateFromQml(model.share, enable)
                        onToggleNoteToRecipient: enable => root.shareModel.toggleShareNoteToRecipientFromQml(model.share, enable)
                        onPermissionModeChanged: permissionMode => root.shareModel.changePermissionModeFromQml(model.share, permissionMode)
                        onSetLinkShareLabel: label => root.shareModel.setLinkShareLabelFromQml(model.share, label)
                        onSetExpireDate: milliseconds => root.shareModel.setShareExpireDateFromQml(model.share, milliseconds)
                        onSetPassword: password => root.shareModel.setSharePasswordFromQml(model.share, password)
                        onSetNote: note => root.shareModel.setShareNoteFromQml(model.share, note)

                        Connections {
                            target: root.shareModel
                            function onPasswordSetError(shareId, errorCode, errorMessage) {
                                if (shareId !== model.shareId)
                                    return;
                                shareDelegate.resetPasswordField();
                                shareDelegate.showPasswordSetError(errorMessage);
                            }
                            function onServerError() {
                                shareDelegate.resetMenu();
                            }
                        }
                    }
                }
            }

            Rectangle {
                objectName: "shareListLoadingOverlay"
                anchors.fill: parent
                z: 10
                visible: root.loading
                color: scrollView.palette.base
                opacity: 0.5
                radius: Style.progressBarRadius

                HXBusyIndicator {
                    objectName: "shareListBusyIndicator"
                    anchors.centerIn: parent
                    color: scrollView.palette.dark
                    running: visible
                }
            }
        }
    }

    ColumnLayout {
        id: sharingNotPossibleView
        objectName: "sharingNotPossibleView"

        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: root.horizontalPadding
        Layout.rightMargin: root.horizontalPadding
        Layout.alignment: Qt.AlignVCenter
        visible: !root.sharingPossible

        EnforcedPlainTextLabel {
            objectName: "sharingDisabledLabel"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Sharing is disabled")
        }

        EnforcedPlainTextLabel {
            objectName: "itemCannotBeSharedLabel"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: !root.shareModel.canShare
            text: qsTr("This item cannot be shared.")
        }

        EnforcedPlainTextLabel {
            objectName: "sharingNotEnabledLabel"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: !root.shareModel.sharingEnabled
            text: qsTr("Sharing is disabled.")
        }
    }

    Dialog {
        id: shareRequiresPasswordDialog
        objectName: "shareRequiresPasswordDialog"

        property var sharee

        function discardDialog() {
            sharee = undefined;
            root.waitingForSharesToChange = false;
            close();
        }

        anchors.centerIn: parent
        width: parent.width * 0.8
        modal: true
        closePolicy: Popup.NoAutoClose
        title: qsTr("Password required for new share")
        standardButtons: Dialog.Ok | Dialog.Cancel

        onAboutToShow: {
            dialogPasswordField.text = root.shareModel.generatePassword();
            showDialogPasswordButton.checked = false;
        }

        onAccepted: {
            if (sharee) {
                root.shareModel.createNewUserGroupShareWithPasswordFromQml(sharee, dialogPasswordField.text);
                sharee = undefined;
            } else {
                root.shareModel.createNewLinkShareWithPassword(dialogPasswordField.text);
            }
            root.stopWaitingForSharesToChangeOnPasswordError = true;
            dialogPasswordField.text = "";
        }
        onRejected: discardDialog()
        onDiscarded: discardDialog()

        contentItem: RowLayout {
            HXInputTextField {
                id: dialogPasswordField
                objectName: "dialogPasswordField"
                Layout.fillWidth: true
                placeholderText: qsTr("Share password")
                // Shown only on request, like every password.
                echoMode: showDialogPasswordButton.checked ? TextInput.Normal : TextInput.Password
                onAccepted: shareRequiresPasswordDialog.accept()
            }

            Button {
                id: showDialogPasswordButton
                objectName: "showDialogPasswordButton"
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
    }
}
