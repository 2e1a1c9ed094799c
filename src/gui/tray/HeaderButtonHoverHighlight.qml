import QtQuick
import Style 1.0
import com.brennic.desktopclient 1.0 as HX

// What the buttons of the tray window's header draw behind themselves: nothing, until the
// pointer rests on them.
Rectangle {
    id: root

    color: "transparent"
    border.width: 0
    border.color: "transparent"
    radius: 0

    // While the highlight shows, also while the button's menu is open under the pointer.
    property bool lit: false
    // What the button shows on it: the header's white texts and icons would vanish into the
    // light blue, so they turn as dark as its border while it shows.
    readonly property color contentColor: lit && !HX.Theme.darkMode ? "black"
                                                                     : Style.currentUserHeaderTextColor

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton

        onEntered: {
            root.lit = true
            root.color = HX.Theme.darkMode ? root.palette.button : "lightblue"
            root.border.color = "black"
            root.border.width = 0.5
            root.radius = 2
        }
        onExited: {
            root.lit = false
            root.color = "transparent"
            root.border.color = "transparent"
            root.border.width = 0
            root.radius = 0
        }
    }
}
