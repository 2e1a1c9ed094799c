import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import com.brennic.desktopclient 1.0 as HX
import "../tray"

// One file's details: its icon, name, size, age, lock and tags above two tabs, the file's
// server activities and (where the server shares) its sharing view.
Page {
    id: root
    objectName: "fileDetailsPage"

    property var accountState: ({})
    property string localPath: ""
    property int intendedPadding: Style.standardSpacing * 2
    property int iconSize: 32
    // The stack the sharing view pushes its detail pages onto.
    property StackView rootStackView: StackView {}
    property bool showCloseButton: false
    property bool backgroundsVisible: true
    property color accentColor: Style.hxBlue
    property HX.FileDetails fileDetails: HX.FileDetails {
        localPath: root.localPath
    }

    signal closeButtonClicked

    readonly property var fileTagModel: fileDetails.fileTagModel
    readonly property bool hasTags: fileTagModel !== null && fileTagModel.totalTags > 0
    readonly property int headerRightMargin: showCloseButton ? intendedPadding : 0

    topPadding: intendedPadding
    bottomPadding: intendedPadding
    leftPadding: 0
    rightPadding: 0

    background: Rectangle {
        objectName: "fileDetailsPageBackground"
        radius: 10
        color: HX.Theme.darkMode ? palette.base : "white"
    }

    Connections {
        target: HX.Systray
        function onShowFileDetailsPage(fileLocalPath, page) {
            if (page === HX.Systray.FileDetailsPage.Sharing && !root.fileDetails.sharingAvailable)
                return;
            if (fileLocalPath !== root.localPath)
                return;
            swipeView.setCurrentIndex(page === HX.Systray.FileDetailsPage.Sharing
                                      ? shareViewLoader.SwipeView.index
                                      : fileActivityView.SwipeView.index);
        }
    }

    header: ColumnLayout {
        objectName: "fileDetailsHeader"
        spacing: root.intendedPadding

        GridLayout {
            id: headerGrid
            objectName: "fileDetailsHeaderGrid"

            Layout.fillWidth: true
            Layout.topMargin: root.topPadding

            columns: root.showCloseButton ? 3 : 2
            rows: 2 + (root.fileDetails.lockExpireString !== "" ? 1 : 0) + (root.hasTags ? 1 : 0)
            rowSpacing: Style.standardSpacing / 2
            columnSpacing: Style.standardSpacing

            Image {
                id: fileIcon
                objectName: "fileDetailsIcon"

                Layout.rowSpan: headerGrid.rows
                Layout.preferredWidth: Style.trayListItemIconSize
                Layout.leftMargin: root.intendedPadding
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignCenter

                verticalAlignment: Image.AlignVCenter
                horizontalAlignment: Image.AlignHCenter
                source: root.fileDetails.iconUrl
                sourceSize.width: Style.trayListItemIconSize
                sourceSize.height: Style.trayListItemIconSize
                fillMode: Image.PreserveAspectFit
            }

            EnforcedPlainTextLabel {
                objectName: "fileDetailsName"
                Layout.fillWidth: true
                Layout.rightMargin: root.headerRightMargin
                text: root.fileDetails.name
                font.bold: true
                wrapMode: Text.Wrap
            }

            Button {
                objectName: "fileDetailsCloseButton"

                Layout.rowSpan: headerGrid.rows
                Layout.preferredWidth: Style.activityListButtonWidth
                Layout.preferredHeight: Style.activityListButtonHeight
                Layout.alignment: Qt.AlignCenter
                Layout.rightMargin: root.headerRightMargin

                visible: root.showCloseButton
                flat: true
                display: AbstractButton.IconOnly
                icon.source: "image://svgimage-custom-color/clear.svg/" + palette.buttonText
                icon.width: Style.activityListButtonIconSize
                icon.height: Style.activityListButtonIconSize
                icon.color: "transparent"
                Accessible.name: qsTr("Close")
                onClicked: root.closeButtonClicked()
            }

            EnforcedPlainTextLabel {
                objectName: "fileDetailsSizeAndAge"
                Layout.fillWidth: true
                Layout.rightMargin: root.headerRightMargin
                text: `${root.fileDetails.sizeString} · ${root.fileDetails.lastChangedString}`
                wrapMode: Text.Wrap
            }

            EnforcedPlainTextLabel {
                objectName: "fileDetailsLock"
                Layout.fillWidth: true
                Layout.rightMargin: root.headerRightMargin
                visible: text !== ""
                text: root.fileDetails.lockExpireString
                wrapMode: Text.Wrap
            }

            // The tags share the width the grid gives them, whatever they need themselves.
            Item {
                id: tagRow
                objectName: "fileDetailsTags"

                readonly property real spacing: Style.standardSpacing / 2

                Layout.fillWidth: true
                Layout.rightMargin: root.headerRightMargin
                implicitHeight: tagRowContent.implicitHeight
                visible: root.hasTags

                Row {
                    id: tagRowContent
                    spacing: tagRow.spacing

                    Repeater {
                        id: tagRepeater

                        readonly property int maxTags: 3

                        // Each new file brings a new tag model, which starts without a limit.
                        function applyLimit() {
                            if (model)
                                model.maxTags = maxTags;
                        }

                        model: root.fileTagModel
                        onModelChanged: applyLimit()
                        Component.onCompleted: applyLimit()

                        delegate: FileTag {
                            readonly property real maxWidth: ((tagRow.width - tagRow.spacing
                                                               - overflowTag.width)
                                                              / tagRepeater.maxTags)
                                                             - tagRow.spacing
                            width: Math.min(implicitWidth, maxWidth)
                            text: model.display
                        }
                    }

                    FileTag {
                        id: overflowTag
                        objectName: "fileDetailsOverflowTag"

                        visible: root.fileTagModel !== null
                                 && root.fileTagModel.totalTags > root.fileTagModel.maxTags
                        text: visible ? "+" + (root.fileTagModel.totalTags
                                               - root.fileTagModel.maxTags)
                                      : ""

                        HoverHandler {
                            id: overflowHover
                        }

                        HXToolTip {
                            objectName: "fileDetailsOverflowToolTip"
                            visible: overflowHover.hovered
                            text: root.fileTagModel ? root.fileTagModel.overflowTagsString : ""
                        }
                    }
                }
            }
        }

        TabBar {
            id: tabBar
            objectName: "fileDetailsTabBar"

            Layout.leftMargin: root.intendedPadding
            Layout.rightMargin: root.intendedPadding
            Layout.fillWidth: true
            padding: 0
            background: null

            HXTabButton {
                id: activityTabButton
                objectName: "fileDetailsActivityTab"
                svgCustomColorSource: "image://svgimage-custom-color/activity.svg"
                text: qsTr("Activity")
                onClicked: swipeView.setCurrentIndex(fileActivityView.SwipeView.index)
            }

            HXTabButton {
                id: sharingTabButton
                objectName: "fileDetailsSharingTab"
                svgCustomColorSource: "image://svgimage-custom-color/share.svg"
                text: qsTr("Sharing")
                visible: root.fileDetails.sharingAvailable
                width: visible ? implicitWidth : 0
                height: visible ? implicitHeight : 0
                onClicked: swipeView.setCurrentIndex(shareViewLoader.SwipeView.index)
            }
        }
    }

    contentItem: SwipeView {
        id: swipeView
        objectName: "fileDetailsSwipeView"

        clip: true
        // Without sharing there is no second page to swipe to.
        interactive: root.fileDetails.sharingAvailable
        onCurrentIndexChanged: tabBar.setCurrentIndex(currentIndex)

        FileActivityView {
            id: fileActivityView
            delegateHorizontalPadding: root.intendedPadding
            accountState: root.accountState
            localPath: root.localPath
            iconSize: root.iconSize
        }

        Loader {
            id: shareViewLoader
            objectName: "shareViewLoader"

            width: swipeView.width
            height: swipeView.height
            active: root.fileDetails.sharingAvailable
            // By its address: the sharing view is a page of its own, loaded only where the
            // server shares.
            source: "ShareView.qml"

            onLoaded: {
                item.accountState = Qt.binding(() => root.accountState);
                item.localPath = Qt.binding(() => root.localPath);
                item.fileDetails = Qt.binding(() => root.fileDetails);
                item.horizontalPadding = Qt.binding(() => root.intendedPadding);
                item.iconSize = Qt.binding(() => root.iconSize);
                item.rootStackView = Qt.binding(() => root.rootStackView);
                item.backgroundsVisible = Qt.binding(() => root.backgroundsVisible);
                item.accentColor = Qt.binding(() => root.accentColor);
            }
        }
    }
}
