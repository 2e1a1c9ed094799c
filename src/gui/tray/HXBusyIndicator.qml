import QtQuick
import QtQuick.Controls

// A busy indicator whose content is an image turning once every three seconds; icons of the
// recolouring provider are tinted in the indicator's colour.
BusyIndicator {
    id: root

    property color color: palette.midlight
    property string imageSource: "image://svgimage-custom-color/change.svg/"
    property int imageSourceSizeWidth: 64
    property int imageSourceSizeHeight: 64

    contentItem: Image {
        id: contentImage
        objectName: "busyIndicatorImage"

        readonly property bool recolourable: root.imageSource.startsWith("image://svgimage-custom-color/")

        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
        source: recolourable ? root.imageSource + root.color : root.imageSource
        sourceSize.width: root.imageSourceSizeWidth
        sourceSize.height: root.imageSourceSizeHeight
        mipmap: true
        fillMode: Image.PreserveAspectFit

        RotationAnimation {
            target: contentImage
            property: "rotation"
            from: 0
            to: 360
            duration: 3000
            loops: Animation.Infinite
            running: root.running
            onRunningChanged: contentImage.rotation = 0
        }
    }
}
