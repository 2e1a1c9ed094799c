import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import com.brennic.desktopclient 1.0 as HX

// The strip under the tray window's header: how the current account's folders are doing, with
// the progress of a running sync and the buttons to sync now or to resolve conflicts.
RowLayout {
    id: root

    property alias model: syncStatus
    property color accentColor: Style.hxBlue

    readonly property var currentUser: HX.UserModel.currentUser
    readonly property bool userCanSync: currentUser !== null && currentUser !== undefined
                                        && currentUser.hasLocalFolder && currentUser.isConnected
    readonly property bool hasSyncConflicts: typeof activityModel !== "undefined"
                                             && activityModel !== null
                                             && activityModel.hasSyncConflicts === true

    spacing: Style.trayHorizontalMargin

    HX.SyncStatusSummary {
        id: syncStatus
    }

    HXBusyIndicator {
        id: syncIcon
        objectName: "syncStatusIcon"

        property int size: Style.trayListItemIconSize * 0.6
        property int whiteSpace: Style.trayListItemIconSize - size

        Layout.preferredWidth: size
        Layout.preferredHeight: size
        Layout.alignment: Qt.AlignVCenter
        Layout.topMargin: Style.trayHorizontalMargin
        Layout.bottomMargin: Style.trayHorizontalMargin
        Layout.rightMargin: whiteSpace * (0.5 + Style.thumbnailImageSizeReduction)
        Layout.leftMargin: Style.trayHorizontalMargin
                           + whiteSpace * (0.5 - Style.thumbnailImageSizeReduction)

        padding: 0
        imageSource: syncStatus.syncIcon
        running: false
    }

    ColumnLayout {
        id: syncProgressLayout

        Layout.alignment: Qt.AlignVCenter
        Layout.topMargin: 8
        Layout.rightMargin: Style.trayHorizontalMargin
        Layout.bottomMargin: 8
        Layout.fillWidth: true
        Layout.fillHeight: true

        EnforcedPlainTextLabel {
            id: syncProgressText
            objectName: "syncStatusString"

            Layout.fillWidth: true
            text: syncStatus.syncStatusString
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: Style.topLinePixelSize
            font.bold: true
            wrapMode: Text.Wrap
        }

        Loader {
            id: syncProgressBarLoader
            objectName: "syncProgressBarLoader"

            Layout.fillWidth: true
            Layout.preferredHeight: Style.progressBarPreferredHeight

            active: syncStatus.syncing && syncStatus.totalFiles > 0
            visible: active

            sourceComponent: HXProgressBar {
                id: syncProgressBar
                objectName: "syncProgressBar"

                value: syncStatus.syncProgress
                fillColor: root.accentColor
            }
        }

        EnforcedPlainTextLabel {
            id: syncProgressDetailText
            objectName: "syncStatusDetailString"

            Layout.fillWidth: true
            text: syncStatus.syncStatusDetailString
            visible: syncStatus.syncStatusDetailString !== ""
            font.pixelSize: Style.subLinePixelSize
            wrapMode: Text.Wrap
        }
    }

    Button {
        id: syncNowButton
        objectName: "syncNowButton"

        Layout.rightMargin: Style.trayHorizontalMargin
        padding: Style.smallSpacing
        text: qsTr("Sync now")

        visible: !root.hasSyncConflicts && !syncStatus.syncing && root.userCanSync
        enabled: visible
        onClicked: {
            if (!syncStatus.syncing) {
                root.currentUser.forceSyncNow()
            }
        }
    }

    // Where the strip says that the account is signed out, it signs it in again,
    // as the account menu's "Log in" does.
    Button {
        id: logInButton
        objectName: "logInButton"

        Layout.rightMargin: Style.trayHorizontalMargin
        padding: Style.smallSpacing
        text: qsTr("Log in")

        visible: syncStatus.signedOut && root.currentUser !== null
                 && root.currentUser !== undefined
        enabled: visible
        onClicked: HX.UserModel.login(HX.UserModel.currentUserId)
    }

    Button {
        id: resolveConflictsButton
        objectName: "resolveConflictsButton"

        Layout.rightMargin: Style.trayHorizontalMargin
        text: qsTr("Resolve conflicts")

        visible: root.hasSyncConflicts && !syncStatus.syncing && root.userCanSync
        enabled: visible
        onClicked: HX.Systray.createResolveConflictsDialog(activityModel.allConflicts)
    }
}
