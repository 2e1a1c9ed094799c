import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0

// One folder of the header's folders menu: a folder picture with a badge, its name and the
// folder above it.
MenuItem {
    id: root

    property string subline: ""
    property string iconSource: "image://svgimage-custom-color/account-group.svg/" + palette.buttonText
    property string backgroundIconSource: ""
    property string toolTipText: text

    hoverEnabled: true

    HXToolTip {
        visible: root.hovered && root.toolTipText !== ""
        text: root.toolTipText
    }

    contentItem: RowLayout {
        spacing: Style.trayHorizontalMargin

        HXIconWithBackgroundImage {
            id: folderIcon

            Layout.preferredWidth: root.height * Style.smallIconScaleFactor
            Layout.preferredHeight: root.height * Style.smallIconScaleFactor
            Layout.leftMargin: Style.trayWindowMenuEntriesMargin
            Layout.alignment: Qt.AlignVCenter
            source: root.backgroundIconSource
            sourceSize.width: width
            sourceSize.height: height
            icon.source: root.iconSource
            icon.width: height * Style.smallIconScaleFactor
            icon.height: height * Style.smallIconScaleFactor
        }

        ListItemLineAndSubline {
            spacing: Style.extraSmallSpacing
            Layout.fillWidth: true
            Layout.rightMargin: Style.trayWindowMenuEntriesMargin
            lineText: root.text
            sublineText: root.subline
        }
    }
}
