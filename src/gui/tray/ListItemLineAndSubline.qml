import QtQuick
import QtQuick.Layouts
import Style 1.0

// The two lines of a list entry; the second is shown only when it has a text.
ColumnLayout {
    id: root

    property string lineText: ""
    property string sublineText: ""
    property int titleFontSize: Style.unifiedSearchResultTitleFontSize
    property int sublineFontSize: Style.unifiedSearchResultSublineFontSize

    spacing: Style.standardSpacing

    EnforcedPlainTextLabel {
        objectName: "lineLabel"
        Layout.fillWidth: true
        text: root.lineText
        elide: Text.ElideRight
        font.pixelSize: root.titleFontSize
    }

    EnforcedPlainTextLabel {
        objectName: "sublineLabel"
        Layout.fillWidth: true
        text: root.sublineText
        elide: Text.ElideRight
        font.pixelSize: root.sublineFontSize
        visible: text !== ""
    }
}
