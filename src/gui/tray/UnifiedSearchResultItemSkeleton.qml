import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Style 1.0

// A stand-in row while search results load: a circle and two bars, with one band of light
// moving across all of them.
RowLayout {
    id: unifiedSearchResultSkeletonItemDetails

    property int iconWidth: Style.unifiedSearchResultIconWidth
    property int titleFontSize: Style.unifiedSearchResultTitleFontSize
    property int sublineFontSize: Style.unifiedSearchResultSublineFontSize
    property color baseGradientColor: palette.light
    property int animationRectangleWidth: Style.trayWindowWidth

    readonly property int iconWhiteSpace: Style.trayListItemIconSize - iconWidth

    height: Style.trayWindowHeaderHeight
    spacing: Style.trayHorizontalMargin

    Accessible.role: Accessible.ListItem
    Accessible.name: qsTr("Search result skeleton.")

    component SkeletonShape: Item {
        id: shape

        property real shapeRadius: 0

        Rectangle {
            id: base
            anchors.fill: parent
            visible: false
            color: unifiedSearchResultSkeletonItemDetails.baseGradientColor
            clip: true

            Loader {
                // The same origin for every shape of the row, so that the bands line up.
                x: shape.mapFromItem(unifiedSearchResultSkeletonItemDetails, 0, 0).x
                y: 0
                sourceComponent: UnifiedSearchResultItemSkeletonGradientRectangle {
                    width: unifiedSearchResultSkeletonItemDetails.animationRectangleWidth
                    height: shape.height
                }
            }
        }

        Rectangle {
            id: shapeMask
            anchors.fill: parent
            visible: false
            color: "white"
            radius: shape.shapeRadius
        }

        OpacityMask {
            anchors.fill: parent
            source: base
            maskSource: shapeMask
        }
    }

    SkeletonShape {
        id: unifiedSearchResultSkeletonThumbnail
        objectName: "skeletonThumbnail"

        Layout.preferredWidth: unifiedSearchResultSkeletonItemDetails.iconWidth
        Layout.preferredHeight: unifiedSearchResultSkeletonItemDetails.iconWidth
        Layout.alignment: Qt.AlignVCenter | Qt.AlignHCenter
        Layout.leftMargin: Style.trayHorizontalMargin
                           + unifiedSearchResultSkeletonItemDetails.iconWhiteSpace
                             * (0.5 - Style.thumbnailImageSizeReduction)
        Layout.rightMargin: unifiedSearchResultSkeletonItemDetails.iconWhiteSpace
                            * (0.5 + Style.thumbnailImageSizeReduction)
        shapeRadius: 100
    }

    ColumnLayout {
        id: unifiedSearchResultSkeletonTextContainer

        Layout.fillWidth: true
        Layout.rightMargin: Style.trayHorizontalMargin
        spacing: Style.standardSpacing

        SkeletonShape {
            objectName: "skeletonTitle"
            Layout.fillWidth: true
            Layout.preferredHeight: unifiedSearchResultSkeletonItemDetails.titleFontSize
            shapeRadius: Style.veryRoundedButtonRadius
        }

        SkeletonShape {
            objectName: "skeletonSubline"
            Layout.fillWidth: true
            Layout.preferredHeight: unifiedSearchResultSkeletonItemDetails.sublineFontSize
            shapeRadius: Style.veryRoundedButtonRadius
        }
    }
}
