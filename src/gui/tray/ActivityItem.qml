import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import com.brennic.desktopclient 1.0 as HX

ItemDelegate {
    id: root
    objectName: "activityItem"

    property Flickable flickable
    property int iconSize: Style.trayListItemIconSize
    property bool isFileActivityList: false

    readonly property bool isChatActivity: model.objectType === "chat"
                                           || model.objectType === "room"
                                           || model.objectType === "call"
    readonly property bool isTalkReplyPossible: model.conversationToken !== ""
    // The reply field opens from the row's reply button and closes once a reply is on its way.
    property bool isTalkReplyOptionVisible: false
    // The last reply from this row did not reach the room; the field shows it again.
    property bool replyFailed: false

    padding: Style.standardSpacing
    // The row under the pointer is the current one, whatever the platform's hover default.
    hoverEnabled: true

    Accessible.role: Accessible.ListItem
    Accessible.name: (model.path !== "" && model.displayPath !== "")
                     ? qsTr("Open %1 locally").arg(model.displayPath) : model.message
    Accessible.onPressAction: root.clicked()

    HXToolTip {
        objectName: "activityItemToolTip"
        visible: root.hovered && !activityContent.childHovered && model.displayLocation !== ""
        text: qsTr("In %1").arg(model.displayLocation)
    }

    // The tray user reports a reply that did not reach the room by the room and the message
    // answered, which name the row whatever the list's order is by then.
    Connections {
        target: HX.UserModel.currentUser
        ignoreUnknownSignals: true
        function onReplyMessageFailed(conversationToken, replyTo) {
            if (conversationToken !== model.conversationToken || replyTo !== model.messageId)
                return;
            root.replyFailed = true;
            root.isTalkReplyOptionVisible = true;
        }
    }

    contentItem: ColumnLayout {
        id: contentLayout
        spacing: Style.smallSpacing

        ActivityItemContent {
            id: activityContent
            objectName: "activityItemContent"

            Layout.fillWidth: true
            Layout.minimumHeight: Style.minActivityHeight

            showDismissButton: model.isDismissable
            iconSize: root.iconSize
            activityData: model
            activity: model.activity
            isFileActivityList: root.isFileActivityList
            talkReplyButtonVisible: root.isChatActivity && root.isTalkReplyPossible
                                    && model.messageSent === "" && !root.isTalkReplyOptionVisible

            onDismissButtonClicked: activityModel.slotTriggerDismiss(model.activityIndex)
            onShowReplyField: root.isTalkReplyOptionVisible = true
        }

        // White on the error colour: red text alone is lost on the highlight of the row under
        // the pointer, which is the row being answered.
        EnforcedPlainTextLabel {
            id: replyFailedLabel
            objectName: "talkReplyFailedLabel"
            Layout.leftMargin: Style.trayListItemIconSize + Style.trayHorizontalMargin
            Layout.maximumWidth: Style.talkReplyTextFieldPreferredWidth
            visible: root.replyFailed && model.messageSent === ""
            text: qsTr("The reply could not be sent. Try again.")
            color: "white"
            font.pixelSize: Style.subLinePixelSize
            wrapMode: Text.Wrap
            leftPadding: Style.smallSpacing
            rightPadding: Style.smallSpacing
            topPadding: 2
            bottomPadding: 2
            background: Rectangle {
                objectName: "talkReplyFailedBackground"
                color: Style.errorBoxBackgroundColor
                radius: Style.slightlyRoundedButtonRadius
            }
        }

        Loader {
            id: talkReplyTextFieldLoader
            objectName: "talkReplyTextFieldLoader"
            active: root.isChatActivity && root.isTalkReplyPossible && model.messageSent === ""
            visible: root.isTalkReplyOptionVisible

            Layout.preferredWidth: Style.talkReplyTextFieldPreferredWidth
            Layout.preferredHeight: Style.talkReplyTextFieldPreferredHeight
            Layout.leftMargin: Style.trayListItemIconSize + Style.trayHorizontalMargin

            sourceComponent: TalkReplyTextField {
                id: activityTextField
                objectName: "talkReplyTextField"
                onSendReply: function(reply) {
                    root.replyFailed = false;
                    HX.UserModel.currentUser.sendReplyMessage(model.activityIndex,
                                                              model.conversationToken,
                                                              reply, model.messageId);
                    root.isTalkReplyOptionVisible = false;
                }
            }
        }
    }
}
