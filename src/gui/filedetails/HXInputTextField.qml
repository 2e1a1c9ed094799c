import QtQuick
import QtQuick.Controls
import Style 1.0
import com.brennic.desktopclient 1.0 as HX

// A one-line text field with a submit button at its right edge; the button, like Enter,
// accepts the text.
TextField {
    id: root

    readonly property color accentColor: Style.hxBlue
    readonly property color secondaryColor: palette.dark
    readonly property alias submitButton: submitButton
    property bool validInput: true

    selectByMouse: true
    verticalAlignment: Text.AlignVCenter
    implicitHeight: Math.max(Style.talkReplyTextFieldPreferredHeight, contentHeight)
    rightPadding: submitButton.width

    Button {
        id: submitButton
        objectName: "submitButton"

        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 1
        height: root.height - 2
        width: height

        flat: true
        background: null
        // The text keeps the keyboard focus.
        focusPolicy: Qt.NoFocus
        display: AbstractButton.IconOnly
        enabled: root.text !== "" && root.validInput
        icon.source: "image://svgimage-custom-color/confirm.svg/" + root.secondaryColor
        icon.color: hovered && enabled ? (HX.UserModel.currentUser ? HX.UserModel.currentUser.accentColor
                                                                   : Style.accentColor)
                                       : root.secondaryColor

        onClicked: root.accepted()
    }
}
