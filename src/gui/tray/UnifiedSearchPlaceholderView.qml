import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0

// What the search area shows before a term is typed.
ColumnLayout {
    id: unifiedSearchPlaceholderView

    spacing: Style.standardSpacing

    Item {
        Layout.fillHeight: true
    }

    Image {
        objectName: "placeholderMagnifyingGlass"
        Layout.alignment: Qt.AlignHCenter
        source: "image://svgimage-custom-color/magnifying-glass.svg/" + palette.windowText
        sourceSize.width: Style.trayWindowHeaderHeight / 2
        sourceSize.height: Style.trayWindowHeaderHeight / 2
    }

    EnforcedPlainTextLabel {
        objectName: "placeholderText"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("Start typing to search")
        wrapMode: Text.Wrap
        font.pixelSize: Style.unifiedSearchPlaceholderViewSublineFontPixelSize
    }

    Item {
        Layout.fillHeight: true
    }
}
