import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0

// The row under a provider's results that loads more of them, busy while it does.
ColumnLayout {
    id: unifiedSearchResultItemFetchMore

    property bool isFetchMoreInProgress: false
    property bool isWithinViewPort: false
    property int fontSize: Style.unifiedSearchResultTitleFontSize

    Accessible.role: Accessible.ListItem
    Accessible.name: unifiedSearchResultItemFetchMoreText.text
    Accessible.onPressAction: unifiedSearchResultItemFetchMore.parent.parent.clicked()

    EnforcedPlainTextLabel {
        id: unifiedSearchResultItemFetchMoreText
        objectName: "fetchMoreText"

        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: Style.trayHorizontalMargin
        Layout.rightMargin: Style.trayHorizontalMargin
        text: qsTr("Load more results")
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        font.pixelSize: unifiedSearchResultItemFetchMore.fontSize
        visible: !unifiedSearchResultItemFetchMore.isFetchMoreInProgress
    }

    HXBusyIndicator {
        id: unifiedSearchResultItemFetchMoreIconInProgress
        objectName: "fetchMoreBusyIndicator"

        Layout.preferredWidth: unifiedSearchResultItemFetchMore.height * 0.7
        Layout.preferredHeight: unifiedSearchResultItemFetchMore.height * 0.7
        Layout.alignment: Qt.AlignHCenter | Qt.AlignVCenter
        running: visible
        visible: unifiedSearchResultItemFetchMore.isFetchMoreInProgress
                 && unifiedSearchResultItemFetchMore.isWithinViewPort
    }
}
