import QtQuick
import QtQuick.Controls
import Style 1.0

ProgressBar {
    id: control

    property color fillColor: Style.hxBlue

    background: Rectangle {
        implicitWidth: Style.progressBarWidth
        implicitHeight: Style.progressBarBackgroundHeight
        radius: Style.progressBarRadius
        color: control.palette.base
        border.color: control.palette.dark
        border.width: Style.progressBarBackgroundBorderWidth
    }

    contentItem: Item {
        implicitWidth: Style.progressBarWidth
        implicitHeight: Style.progressBarContentHeight

        Rectangle {
            objectName: "progressBarFill"
            width: control.visualPosition * parent.width
            height: parent.height
            radius: Style.progressBarRadius
            color: control.fillColor
            border.color: control.palette.dark
            border.width: Style.progressBarContentBorderWidth
        }
    }
}
