import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import com.brennic.desktopclient 1.0 as HX
import "qrc:/qml/src/gui/tray"

// The field in which the user types a recipient: the candidates of the sharee search appear in
// a list under it, chosen with the mouse or the keyboard.
TextField {
    id: root
    objectName: "shareeSearchField"

    signal shareeSelected(var sharee)

    property var accountState: null
    property bool shareItemIsFolder: false
    property var shareeBlocklist: []
    readonly property bool isShareeFetchOngoing: shareeModel.fetchOngoing
    property HX.ShareeModel shareeModel: HX.ShareeModel {
        accountState: root.accountState
        shareItemIsFolder: root.shareItemIsFolder
        searchString: root.text
        shareeBlocklist: root.shareeBlocklist
    }

    readonly property int horizontalPaddingOffset: Style.trayHorizontalMargin
    readonly property color placeholderColor: palette.dark
    readonly property real iconsScaleFactor: 0.6

    function triggerSuggestionsVisibility() {
        if (shareeListView.count > 0)
            suggestionsPopup.open();
        else
            suggestionsPopup.close();
    }

    placeholderText: enabled ? qsTr("Search for users or groups…")
                             : qsTr("Sharing is not available for this folder")
    placeholderTextColor: placeholderColor
    verticalAlignment: Qt.AlignVCenter
    implicitHeight: Math.max(Style.talkReplyTextFieldPreferredHeight, contentHeight)
    leftPadding: searchIcon.width + searchIcon.anchors.leftMargin + horizontalPaddingOffset
    rightPadding: clearTextButton.width + clearTextButton.anchors.rightMargin + horizontalPaddingOffset

    onActiveFocusChanged: triggerSuggestionsVisibility()
    onTextChanged: triggerSuggestionsVisibility()

    Keys.onPressed: event => {
        if (suggestionsPopup.visible) {
            switch (event.key) {
            case Qt.Key_Escape:
                suggestionsPopup.close();
                shareeListView.currentIndex = -1;
                event.accepted = true;
                break;
            case Qt.Key_Up:
                shareeListView.decrementCurrentIndex();
                event.accepted = true;
                break;
            case Qt.Key_Down:
                shareeListView.incrementCurrentIndex();
                event.accepted = true;
                break;
            case Qt.Key_Enter:
            case Qt.Key_Return:
                if (shareeListView.currentIndex > -1) {
                    shareeListView.currentItem.selectItem();
                    event.accepted = true;
                }
                break;
            }
        } else if (event.key === Qt.Key_Down) {
            root.triggerSuggestionsVisibility();
            event.accepted = true;
        }
    }

    Image {
        id: searchIcon
        objectName: "shareeSearchIcon"
        anchors {
            top: parent.top
            topMargin: 4
            bottom: parent.bottom
            bottomMargin: 4
            left: parent.left
            leftMargin: 4
        }
        width: height
        smooth: true
        antialiasing: true
        mipmap: true
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: Image.AlignLeft
        source: "image://svgimage-custom-color/search.svg/" + root.placeholderColor
        sourceSize: Qt.size(root.height * root.iconsScaleFactor, root.height * root.iconsScaleFactor)
        visible: !root.shareeModel.fetchOngoing
    }

    HXBusyIndicator {
        id: busyIndicator
        objectName: "shareeSearchBusyIndicator"
        anchors.fill: searchIcon
        color: root.placeholderColor
        visible: root.shareeModel.fetchOngoing
        running: visible
    }

    Image {
        id: clearTextButton
        objectName: "shareeSearchClearButton"
        anchors {
            top: parent.top
            topMargin: 4
            bottom: parent.bottom
            bottomMargin: 4
            right: parent.right
            rightMargin: 4
        }
        width: height
        smooth: true
        antialiasing: true
        mipmap: true
        fillMode: Image.PreserveAspectFit
        source: "image://svgimage-custom-color/clear.svg/" + root.placeholderColor
        sourceSize: Qt.size(root.height * root.iconsScaleFactor, root.height * root.iconsScaleFactor)
        visible: root.text !== ""

        MouseArea {
            objectName: "shareeSearchClearArea"
            anchors.fill: parent
            onClicked: root.clear()
        }
    }

    Popup {
        id: suggestionsPopup
        objectName: "suggestionsPopup"

        width: root.width
        height: 100
        y: root.height
        padding: 0
        // Escape goes to the field, which also forgets the current row.
        closePolicy: Popup.CloseOnPressOutside

        contentItem: ScrollView {
            id: suggestionsScrollView
            clip: true
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            ListView {
                id: shareeListView
                objectName: "shareeListView"

                spacing: 0
                currentIndex: -1
                interactive: true
                model: root.shareeModel

                highlight: Rectangle {
                    width: shareeListView.currentItem ? shareeListView.currentItem.width : 0
                    height: shareeListView.currentItem ? shareeListView.currentItem.height : 0
                    color: suggestionsPopup.palette.highlight
                }
                highlightFollowsCurrentItem: true
                highlightMoveDuration: 0
                highlightResizeDuration: 0
                highlightRangeMode: ListView.ApplyRange
                preferredHighlightBegin: 0
                preferredHighlightEnd: suggestionsScrollView.height

                onCountChanged: root.triggerSuggestionsVisibility()

                delegate: ShareeDelegate {
                    id: shareeDelegate
                    objectName: "shareeDelegate"

                    width: shareeListView.width
                    enabled: model.type !== HX.Sharee.LookupServerSearchResults
                    hoverEnabled: enabled

                    function selectSharee() {
                        root.shareeSelected(model.sharee);
                        suggestionsPopup.close();
                        root.clear();
                    }

                    function selectItem() {
                        if (model.type === HX.Sharee.LookupServerSearch) {
                            shareeListView.currentIndex = -1;
                            root.shareeModel.searchGlobally();
                        } else {
                            selectSharee();
                        }
                    }

                    // Hovering makes the row current without scrolling the list.
                    onHoveredChanged: {
                        if (!hovered)
                            return;
                        const begin = shareeListView.preferredHighlightBegin;
                        const end = shareeListView.preferredHighlightEnd;
                        shareeListView.preferredHighlightBegin = -suggestionsScrollView.height;
                        shareeListView.preferredHighlightEnd = suggestionsScrollView.height * 2;
                        shareeListView.currentIndex = index;
                        shareeListView.preferredHighlightBegin = begin;
                        shareeListView.preferredHighlightEnd = end;
                    }

                    onClicked: selectItem()
                }
            }
        }
    }
}
