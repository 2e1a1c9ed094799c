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

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton

        onEntered: {
            root.color = HX.Theme.darkMode ? root.palette.button : "lightblue"
            root.border.color = "black"
            root.border.width = 0.5
            root.radius = 2
        }
        onExited: {
            root.color = "transparent"
            root.border.color = "transparent"
            root.border.width = 0
            root.radius = 0
        }
    }
}
