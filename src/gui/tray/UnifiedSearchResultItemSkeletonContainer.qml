import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Style 1.0

// The loading skeleton of the search results: a section title and as many rows as fit.
ColumnLayout {
    id: unifiedSearchResultsListViewSkeletonColumn

    property int animationRectangleWidth: Style.trayWindowWidth

    Item {
        id: placeholderSectionHeader
        objectName: "skeletonSectionHeader"

        Layout.topMargin: Style.unifiedSearchResultSectionItemVerticalPadding / 2
        Layout.bottomMargin: Style.unifiedSearchResultSectionItemVerticalPadding / 2
        Layout.leftMargin: Style.unifiedSearchResultSectionItemLeftPadding
        Layout.preferredWidth: sectionHeaderMetrics.boundingRect.width
        Layout.preferredHeight: sectionHeaderMetrics.boundingRect.height

        TextMetrics {
            id: sectionHeaderMetrics
            text: "Dummy text"
            font.pixelSize: Style.unifiedSearchResultTitleFontSize
        }

        Rectangle {
            id: placeholderSectionHeaderBase
            anchors.fill: parent
            visible: false
            color: palette.light
            radius: Style.veryRoundedButtonRadius
            clip: true

            Loader {
                x: 0
                y: 0
                sourceComponent: UnifiedSearchResultItemSkeletonGradientRectangle {
                    width: unifiedSearchResultsListViewSkeletonColumn.animationRectangleWidth
                    height: placeholderSectionHeader.height
                }
            }
        }

        Rectangle {
            id: placeholderSectionHeaderMask
            anchors.fill: parent
            visible: false
            color: "white"
            radius: Style.veryRoundedButtonRadius
        }

        OpacityMask {
            anchors.fill: parent
            source: placeholderSectionHeaderBase
            maskSource: placeholderSectionHeaderMask
        }
    }

    Repeater {
        id: skeletonRows
        objectName: "skeletonRows"

        model: Math.ceil(unifiedSearchResultsListViewSkeletonColumn.height / Style.trayWindowHeaderHeight)
        UnifiedSearchResultItemSkeleton {
            width: unifiedSearchResultsListViewSkeletonColumn.width
            Layout.fillWidth: true
            Layout.preferredHeight: Style.trayWindowHeaderHeight
            animationRectangleWidth: unifiedSearchResultsListViewSkeletonColumn.animationRectangleWidth
        }
    }

    Item {
        Layout.fillHeight: true
    }
}
