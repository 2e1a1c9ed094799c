import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Style 1.0
import com.brennic.desktopclient 1.0 as HX
import "qrc:/qml/src/gui/tray"

// One row of the share list: the recipient's avatar or the kind's icon, the row's text, and
// the buttons the row offers: create (placeholders), copy (links) and more (the share's edit
// page).
GridLayout {
    id: root
    objectName: "shareDelegate"

    signal createNewLinkShare
    signal deleteShare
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

    signal resetMenu
    signal resetPasswordField
    signal showPasswordSetError(string errorMessage)

    property int iconSize: 32
    property var fileDetails: null
    property StackView rootStackView: StackView {}
    property color accentColor: Style.hxBlue
    property bool canCreateLinkShares: true
    property bool serverAllowsResharing: true

    readonly property bool isLinkShare: model.shareType === HX.ShareModel.ShareTypeLink
    readonly property bool isPlaceholderLinkShare: model.shareType === HX.ShareModel.ShareTypePlaceholderLink
    readonly property bool isSecureFileDropPlaceholderLinkShare: model.shareType === HX.ShareModel.ShareTypeSecureFileDropPlaceholderLink
    readonly property bool isInternalLinkShare: model.shareType === HX.ShareModel.ShareTypeInternalLink

    readonly property string text: model.display ?? ""
    readonly property string iconUrl: model.iconUrl ?? ""
    readonly property string avatarUrl: model.avatarUrl ?? ""
    readonly property string link: model.link ?? ""

    // The edit page this row pushed, while it is open.
    property var detailsPage: null

    onResetMenu: if (detailsPage) detailsPage.resetMenu()
    onResetPasswordField: if (detailsPage) detailsPage.resetPasswordField()
    onShowPasswordSetError: errorMessage => {
        if (detailsPage)
            detailsPage.showPasswordSetError(errorMessage);
    }

    function closeDetailsPage() {
        if (rootStackView.depth > 1)
            rootStackView.pop(rootStackView.initialItem, StackView.PopTransition);
        else
            rootStackView.clear(StackView.PopTransition);
    }

    columns: 3
    rows: 1
    columnSpacing: Style.standardSpacing / 2
    rowSpacing: Style.standardSpacing / 2

    Item {
        id: imageItem
        objectName: "shareIcon"

        Layout.row: 0
        Layout.column: 0
        Layout.preferredWidth: root.iconSize
        Layout.preferredHeight: root.iconSize

        // Until the picture is there (or when the server has none) the kind's circle shows.
        readonly property bool hasAvatar: root.avatarUrl !== "" && avatar.status === Image.Ready

        Image {
            id: avatar
            objectName: "shareAvatar"
            anchors.fill: parent
            visible: false
            source: root.avatarUrl
            sourceSize.width: root.iconSize
            sourceSize.height: root.iconSize
            smooth: true
            mipmap: true
        }

        Rectangle {
            id: avatarMask
            anchors.fill: parent
            radius: width / 2
            visible: false
        }

        OpacityMask {
            objectName: "shareAvatarMask"
            anchors.fill: parent
            visible: imageItem.hasAvatar
            source: avatar
            maskSource: avatarMask
        }

        Rectangle {
            objectName: "shareTypeCircle"
            anchors.fill: parent
            visible: !imageItem.hasAvatar
            radius: width / 2
            color: root.accentColor

            Image {
                objectName: "shareTypeIcon"
                anchors.centerIn: parent
                width: root.iconSize / 2
                height: root.iconSize / 2
                source: root.iconUrl !== "" ? root.iconUrl + "/white" : ""
                sourceSize.width: root.iconSize / 2
                sourceSize.height: root.iconSize / 2
                fillMode: Image.PreserveAspectFit
            }
        }
    }

    EnforcedPlainTextLabel {
        id: shareTypeLabel
        objectName: "shareText"

        Layout.row: 0
        Layout.column: 1
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        text: root.text
        elide: Text.ElideRight
    }

    RowLayout {
        Layout.row: 0
        Layout.column: 2
        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
        spacing: 0

        Button {
            id: createLinkButton
            objectName: "createLinkButton"

            Layout.preferredWidth: Style.activityListButtonWidth
            Layout.preferredHeight: Style.activityListButtonHeight
            flat: true
            display: AbstractButton.IconOnly
            icon.source: "image://svgimage-custom-color/add.svg/" + palette.buttonText
            icon.width: Style.activityListButtonIconSize
            icon.height: Style.activityListButtonIconSize
            icon.color: palette.buttonText
            visible: (root.isPlaceholderLinkShare || root.isSecureFileDropPlaceholderLinkShare)
                     && root.canCreateLinkShares
            enabled: visible

            ToolTip.visible: hovered
            ToolTip.text: qsTr("Create a new share link")

            onClicked: root.createNewLinkShare()
        }

        Button {
            id: copyLinkButton
            objectName: "copyLinkButton"

            Layout.preferredWidth: Style.activityListButtonWidth
            Layout.preferredHeight: Style.activityListButtonHeight
            flat: true
            display: AbstractButton.IconOnly
            icon.source: "image://svgimage-custom-color/copy.svg/" + palette.buttonText
            icon.width: Style.smallIconSize
            icon.height: Style.smallIconSize
            icon.color: palette.buttonText
            visible: root.isLinkShare || root.isInternalLinkShare
            enabled: visible

            ToolTip.visible: hovered
            ToolTip.text: text !== "" ? text : qsTr("Copy share link location")

            onClicked: {
                clipboardHelper.copyText(root.link);
                text = qsTr("Copied!");
                if (!copiedTimer.running)
                    copiedTimer.start();
            }

            Timer {
                id: copiedTimer
                objectName: "copiedTimer"
                interval: Style.veryLongAnimationDuration
                repeat: false
                onTriggered: copyLinkButton.text = ""
            }
        }

        Button {
            id: moreButton
            objectName: "moreButton"

            Layout.preferredWidth: Style.activityListButtonWidth
            Layout.preferredHeight: Style.activityListButtonHeight
            flat: true
            display: AbstractButton.IconOnly
            icon.source: "image://svgimage-custom-color/more.svg/" + palette.buttonText
            icon.width: Style.activityListButtonIconSize
            icon.height: Style.activityListButtonIconSize
            icon.color: palette.buttonText
            visible: !root.isPlaceholderLinkShare && !root.isSecureFileDropPlaceholderLinkShare
                     && !root.isInternalLinkShare
            enabled: visible

            ToolTip.visible: hovered
            ToolTip.text: qsTr("Share options")

            onClicked: root.detailsPage = root.rootStackView.push(shareDetailsPageComponent, {},
                                                                  StackView.PushTransition)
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

    Component {
        id: shareDetailsPageComponent

        ShareDetailsPage {
            fileDetails: root.fileDetails
            canCreateLinkShares: root.canCreateLinkShares
            serverAllowsResharing: root.serverAllowsResharing
            shareModelData: model

            onCloseShareDetails: root.closeDetailsPage()
            onDeleteShare: {
                root.deleteShare();
                root.closeDetailsPage();
            }
            onCreateNewLinkShare: {
                root.createNewLinkShare();
                root.closeDetailsPage();
            }
            onToggleAllowEditing: enable => root.toggleAllowEditing(enable)
            onToggleAllowResharing: enable => root.toggleAllowResharing(enable)
            onToggleHideDownload: enable => root.toggleHideDownload(enable)
            onTogglePasswordProtect: enable => root.togglePasswordProtect(enable)
            onToggleExpirationDate: enable => root.toggleExpirationDate(enable)
            onToggleNoteToRecipient: enable => root.toggleNoteToRecipient(enable)
            onPermissionModeChanged: permissionMode => root.permissionModeChanged(permissionMode)
            onSetLinkShareLabel: label => root.setLinkShareLabel(label)
            onSetExpireDate: milliseconds => root.setExpireDate(milliseconds)
            onSetPassword: password => root.setPassword(password)
            onSetNote: note => root.setNote(note)
        }
    }
}
