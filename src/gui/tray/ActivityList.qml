import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQml
import Style 1.0
import com.brennic.desktopclient 1.0 as HX

ScrollView {
    id: controlRoot
    objectName: "activityListScrollView"

    property alias model: sortedActivityList.sourceModel
    property alias count: activityList.count
    property alias atYBeginning: activityList.atYBeginning
    property bool isFileActivityList: false
    property int iconSize: Style.trayListItemIconSize
    property int delegateHorizontalPadding: 0

    property bool scrollingToTop: false

    function scrollToTop() {
        scrollingToTop = true;
    }

    signal openFile(string filePath)
    signal activityItemClicked(int index)

    contentWidth: availableWidth
    padding: 0
    focus: false
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    ListView {
        id: activityList
        objectName: "activityList"

        Accessible.role: Accessible.List
        Accessible.name: qsTr("Activity list")

        keyNavigationEnabled: true
        clip: true
        spacing: 0
        currentIndex: -1
        interactive: true

        // Any turn of the wheel over the list takes the scrolling back from the scroll to the top;
        // the list itself still scrolls (the handler acts on nothing).
        WheelHandler {
            objectName: "activityListWheelHandler"
            target: null
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            onWheel: function(event) {
                controlRoot.scrollingToTop = false;
                event.accepted = false;
            }
        }


        Timer {
            id: scrollToTopTimer
            interval: Style.activityListScrollToTopTimerInterval
            running: controlRoot.scrollingToTop
            repeat: true
            onTriggered: {
                if (!activityList.atYBeginning)
                    activityList.flick(0, Style.activityListScrollToTopVelocity);
                else
                    controlRoot.scrollingToTop = false;
            }
        }

        highlight: Rectangle {
            objectName: "activityListHighlight"
            width: activityList.currentItem ? activityList.currentItem.width : 0
            height: activityList.currentItem ? activityList.currentItem.height : 0
            color: palette.highlight
            radius: Style.mediumRoundedButtonRadius
            visible: activityList.activeFocus
        }
        highlightFollowsCurrentItem: true
        highlightMoveDuration: 0
        highlightResizeDuration: 0
        highlightRangeMode: ListView.ApplyRange
        preferredHighlightBegin: 0
        preferredHighlightEnd: activityList.height

        model: HX.SortedActivityListModel {
            id: sortedActivityList
        }

        delegate: ActivityItem {
            background: null
            width: activityList.contentItem.width

            isFileActivityList: controlRoot.isFileActivityList
            iconSize: controlRoot.iconSize
            flickable: activityList

            onHoveredChanged: {
                if (!hovered)
                    return;
                // Make the row current without scrolling to it, then give keyboard navigation
                // its scrolling back.
                activityList.preferredHighlightBegin = -activityList.height;
                activityList.preferredHighlightEnd = activityList.height * 2;
                activityList.currentIndex = index;
                activityList.preferredHighlightBegin = 0;
                activityList.preferredHighlightEnd = activityList.height;
                forceActiveFocus();
            }

            onClicked: {
                if (model.isCurrentUserFileActivity && model.openablePath)
                    controlRoot.openFile("file://" + model.openablePath);
                else
                    controlRoot.activityItemClicked(model.activityIndex);
            }
        }

        // In the view itself, not in its scrolling content.
        Item {
            parent: activityList
            anchors.fill: parent

            Column {
                id: placeholderColumn
                objectName: "activityListPlaceholder"
                width: activityList.width * 0.8
                anchors.centerIn: parent
                visible: activityList.count === 0
                spacing: Style.standardSpacing

                Image {
                    objectName: "activityListPlaceholderImage"
                    width: parent.width
                    // What the list's height leaves beside the text, which is never cut.
                    height: Math.max(0, Math.min(width, activityList.height
                                                        - placeholderLabel.implicitHeight
                                                        - placeholderColumn.spacing))
                    source: "image://svgimage-custom-color/activity.svg/" + palette.midlight
                    sourceSize.width: width
                    sourceSize.height: width
                    fillMode: Image.PreserveAspectFit
                    horizontalAlignment: Image.AlignHCenter
                    verticalAlignment: Image.AlignVCenter
                }

                EnforcedPlainTextLabel {
                    id: placeholderLabel
                    objectName: "activityListPlaceholderLabel"
                    width: parent.width
                    text: qsTr("No activities yet")
                    font.bold: true
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }
        }
    }
}
