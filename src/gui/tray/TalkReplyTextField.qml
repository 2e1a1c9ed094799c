import QtQuick
import QtQuick.Controls
import Style 1.0
import com.brennic.desktopclient 1.0 as HX

TextField {
    id: replyMessageTextField

    signal sendReply(string reply)

    function sendReplyMessage() {
        if (replyMessageTextField.text === "")
            return;
        replyMessageTextField.sendReply(replyMessageTextField.text);
    }

    height: Style.talkReplyTextFieldPreferredHeight
    visible: model.messageSent === ""
    placeholderText: qsTr("Reply to …")
    verticalAlignment: Qt.AlignVCenter
    rightPadding: sendReplyMessageButton.width + Style.smallSpacing

    onAccepted: sendReplyMessage()

    // The palette's dark colour barely differs from a dark theme's base: there the frame and
    // the idle arrow take the placeholder's colour, which every theme keeps legible.
    readonly property color outlineColor: Style.darkMode ? placeholderTextColor : palette.dark

    background: Rectangle {
        objectName: "talkReplyTextFieldBackground"
        border.color: replyMessageTextField.outlineColor
        radius: Style.trayWindowRadius
        color: palette.base
    }

    Button {
        id: sendReplyMessageButton
        objectName: "sendReplyMessageButton"

        width: Style.talkReplyTextFieldPreferredWidth * 0.12
        height: replyMessageTextField.height
        opacity: 0.8
        flat: true
        enabled: replyMessageTextField.text !== ""
        display: AbstractButton.IconOnly
        background: null
        icon.source: "image://svgimage-custom-color/send.svg" + "/" + replyMessageTextField.outlineColor
        icon.color: hovered || !enabled ? replyMessageTextField.outlineColor
                                        : (HX.UserModel.currentUser ? HX.UserModel.currentUser.accentColor
                                                                    : Style.accentColor)
        anchors.right: replyMessageTextField.right
        anchors.top: replyMessageTextField.top

        onClicked: replyMessageTextField.sendReplyMessage()

        HXToolTip {
            visible: sendReplyMessageButton.hovered
            text: qsTr("Send reply to chat message")
        }
    }
}
