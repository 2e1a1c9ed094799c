import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import com.brennic.desktopclient 1.0 as HX

// A multi-line text edit with a submit button in its bottom right corner; leaving the edit, or
// the button, ends the editing.
TextEdit {
    id: root

    readonly property color accentColor: submitButton.palette.highlight
    readonly property color secondaryColor: submitButton.palette.dark
    readonly property alias submitButton: submitButton

    clip: true
    wrapMode: TextEdit.Wrap
    selectByMouse: true
    textMargin: Style.smallSpacing
    height: Math.max(Style.talkReplyTextFieldPreferredHeight, contentHeight)
    // Also inside a layout, which would size it by its implicit height alone.
    Layout.preferredHeight: Math.max(Style.talkReplyTextFieldPreferredHeight, contentHeight)
    rightPadding: submitButton.width
    color: submitButton.palette.text

    Rectangle {
        objectName: "textEditBackground"
        anchors.fill: parent
        z: -1
        radius: Style.trayWindowRadius
        border.width: Style.normalBorderWidth
        border.color: root.activeFocus ? root.accentColor : root.secondaryColor
        color: submitButton.palette.base
    }

    Button {
        id: submitButton
        objectName: "submitButton"

        anchors.bottom: parent.bottom
        anchors.right: parent.right
        anchors.margins: 1
        height: root.height - 2
        width: height

        flat: true
        background: null
        // A click must not take the focus: leaving the edit would end the editing twice.
        focusPolicy: Qt.NoFocus
        display: AbstractButton.IconOnly
        enabled: root.text !== ""
        icon.source: "image://svgimage-custom-color/confirm.svg/" + root.secondaryColor
        icon.color: hovered && enabled ? (HX.UserModel.currentUser ? HX.UserModel.currentUser.accentColor
                                                                   : Style.accentColor)
                                       : root.secondaryColor

        onClicked: root.editingFinished()
    }
}
