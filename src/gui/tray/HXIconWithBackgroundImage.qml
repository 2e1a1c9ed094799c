import QtQuick

// A picture with a second, smaller one centred on it (a badge), shown only when it has a source.
Image {
    id: root

    property alias icon: internalIcon

    cache: true
    mipmap: true
    fillMode: Image.PreserveAspectFit

    Image {
        id: internalIcon
        objectName: "iconWithBackgroundInnerImage"
        anchors.centerIn: parent
        cache: true
        mipmap: true
        fillMode: Image.PreserveAspectFit
        visible: source.toString() !== ""
    }
}
