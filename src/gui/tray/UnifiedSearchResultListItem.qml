import QtQuick
import QtQuick.Controls
import Style 1.0

// One row of the search results: a result, or the row that loads more of a provider's results.
MouseArea {
    id: unifiedSearchResultMouseArea

    required property int index
    required property string providerId
    required property string providerName
    required property string resultTitle
    required property string subline
    required property string darkIcons
    required property string lightIcons
    required property bool darkIconsIsThumbnail
    required property bool lightIconsIsThumbnail
    required property string darkImagePlaceholder
    required property string lightImagePlaceholder
    required property bool isRounded
    required property var resourceUrlRole
    required property string typeAsString

    property string currentFetchMoreInProgressProviderId: ""
    readonly property bool isFetchMoreTrigger: typeAsString === "FetchMoreTrigger"
    property bool isFetchMoreInProgress: currentFetchMoreInProgressProviderId === providerId
    property bool isSearchInProgress: false
    property bool isPooled: false

    property var fetchMoreTriggerClicked: function () {}
    property var resultClicked: function () {}

    height: Style.unifiedSearchItemHeight
    enabled: !isSearchInProgress
    hoverEnabled: enabled

    HXToolTip {
        id: unifiedSearchResultMouseAreaTooltip
        visible: unifiedSearchResultMouseArea.containsMouse
        text: isFetchMoreTrigger ? qsTr("Load more results")
                                 : unifiedSearchResultMouseArea.resultTitle + "\n\n"
                                   + unifiedSearchResultMouseArea.subline
    }

    Rectangle {
        id: unifiedSearchResultHoverBackground
        anchors.fill: parent
        color: parent.containsMouse ? palette.highlight : "transparent"
    }

    Loader {
        id: unifiedSearchResultItemLoader
        objectName: "resultItemLoader"

        anchors.fill: parent
        active: !unifiedSearchResultMouseArea.isFetchMoreTrigger
        sourceComponent: UnifiedSearchResultItem {
            width: unifiedSearchResultMouseArea.width
            height: unifiedSearchResultMouseArea.height
            title: unifiedSearchResultMouseArea.resultTitle
            subline: unifiedSearchResultMouseArea.subline
            icons: Style.darkMode ? unifiedSearchResultMouseArea.darkIcons
                                  : unifiedSearchResultMouseArea.lightIcons
            iconsIsThumbnail: Style.darkMode ? unifiedSearchResultMouseArea.darkIconsIsThumbnail
                                             : unifiedSearchResultMouseArea.lightIconsIsThumbnail
            iconPlaceholder: Style.darkMode ? unifiedSearchResultMouseArea.darkImagePlaceholder
                                            : unifiedSearchResultMouseArea.lightImagePlaceholder
            isRounded: unifiedSearchResultMouseArea.isRounded && iconsIsThumbnail
        }
    }

    Loader {
        id: unifiedSearchResultItemFetchMoreLoader
        objectName: "fetchMoreLoader"

        anchors.fill: parent
        active: unifiedSearchResultMouseArea.isFetchMoreTrigger
        sourceComponent: UnifiedSearchResultFetchMoreTrigger {
            isFetchMoreInProgress: unifiedSearchResultMouseArea.isFetchMoreInProgress
            width: unifiedSearchResultMouseArea.width
            height: unifiedSearchResultMouseArea.height
            isWithinViewPort: !unifiedSearchResultMouseArea.isPooled
        }
    }

    onClicked: {
        if (isFetchMoreTrigger) {
            unifiedSearchResultMouseArea.fetchMoreTriggerClicked(unifiedSearchResultMouseArea.providerId)
        } else {
            unifiedSearchResultMouseArea.resultClicked(unifiedSearchResultMouseArea.providerId,
                                                       unifiedSearchResultMouseArea.resourceUrlRole)
        }
    }
}
