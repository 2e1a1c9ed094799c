import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Style 1.0

// A search result: its icon or thumbnail, its title and its subline.
RowLayout {
    id: unifiedSearchResultItemDetails

    property string title: ""
    property string subline: ""
    property string icons: ""
    property string iconPlaceholder: ""
    property bool iconsIsThumbnail: false
    property bool isRounded: false

    property int iconWidth: iconsIsThumbnail && icons !== "" ? Style.unifiedSearchResultIconWidth
                                                             : Style.unifiedSearchResultSmallIconWidth
    property int titleFontSize: Style.unifiedSearchResultTitleFontSize
    property int sublineFontSize: Style.unifiedSearchResultSublineFontSize

    readonly property int iconWhiteSpace: Style.trayListItemIconSize - iconWidth

    spacing: Style.trayHorizontalMargin

    Accessible.role: Accessible.ListItem
    Accessible.name: title
    Accessible.onPressAction: unifiedSearchResultItemDetails.parent.parent.clicked()

    Item {
        id: unifiedSearchResultImageContainer
        objectName: "resultIconCell"

        Layout.preferredWidth: unifiedSearchResultItemDetails.iconWidth
        Layout.preferredHeight: unifiedSearchResultItemDetails.iconWidth
        Layout.alignment: Qt.AlignVCenter | Qt.AlignHCenter
        Layout.leftMargin: Style.trayHorizontalMargin
                           + unifiedSearchResultItemDetails.iconWhiteSpace
                             * (0.5 - Style.thumbnailImageSizeReduction)
        Layout.rightMargin: unifiedSearchResultItemDetails.iconWhiteSpace
                            * (0.5 + Style.thumbnailImageSizeReduction)

        Image {
            id: unifiedSearchResultThumbnail
            objectName: "resultThumbnail"

            anchors.fill: parent
            visible: false
            asynchronous: true
            cache: true
            source: unifiedSearchResultItemDetails.icons !== ""
                    ? "image://tray-image-provider/" + unifiedSearchResultItemDetails.icons : ""
            sourceSize.width: width
            sourceSize.height: height
        }

        Rectangle {
            id: mask
            objectName: "resultThumbnailMask"

            anchors.fill: parent
            visible: false
            radius: unifiedSearchResultItemDetails.isRounded ? width / 2 : 3
        }

        OpacityMask {
            id: imageData
            objectName: "resultThumbnailMasked"

            anchors.fill: unifiedSearchResultThumbnail
            visible: unifiedSearchResultItemDetails.icons !== ""
            source: unifiedSearchResultThumbnail
            maskSource: mask
        }

        Image {
            id: unifiedSearchResultThumbnailPlaceholder
            objectName: "resultPlaceholder"

            anchors.centerIn: parent
            width: unifiedSearchResultItemDetails.iconWidth
            height: unifiedSearchResultItemDetails.iconWidth
            visible: unifiedSearchResultItemDetails.iconPlaceholder !== ""
                     && unifiedSearchResultItemDetails.icons === ""
            cache: true
            source: unifiedSearchResultItemDetails.iconPlaceholder !== ""
                    ? "image://tray-image-provider/" + unifiedSearchResultItemDetails.iconPlaceholder
                    : ""
            sourceSize.width: unifiedSearchResultItemDetails.iconWidth
            sourceSize.height: unifiedSearchResultItemDetails.iconWidth
        }
    }

    ListItemLineAndSubline {
        id: unifiedSearchResultTextContainer
        objectName: "resultLines"

        Layout.fillWidth: true
        Layout.rightMargin: Style.trayHorizontalMargin
        spacing: Style.standardSpacing
        lineText: unifiedSearchResultItemDetails.title.replace(/[\r\n]+/g, " ")
        sublineText: unifiedSearchResultItemDetails.subline.replace(/[\r\n]+/g, " ")
        titleFontSize: unifiedSearchResultItemDetails.titleFontSize
        sublineFontSize: unifiedSearchResultItemDetails.sublineFontSize
    }
}
