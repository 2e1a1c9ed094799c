import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Style 1.0
import com.brennic.desktopclient 1.0 as HX

RowLayout {
    id: root

    property variant activityData: {{}}
    property variant activity: {{}}
    property bool showDismissButton: false
    property bool isFileActivityList: false
    // The row's reply button (a "REPLY" action) is offered.
    property bool talkReplyButtonVisible: false
    readonly property bool childHovered: fileDetailsButton.hovered || dismissActionButton.hovered
    property int iconSize: Style.trayListItemIconSize

    signal dismissButtonClicked()
    signal showReplyField()

    spacing: Style.standardSpacing

    // The row's icon as an image source in the colour: a built-in icon's name, a complete image
    // source, or a server's picture (through the tray's image provider, tinted when a drawing).
    function tintedIconSource(icon, colour) {
        const prefix = "image://svgimage-custom-color/";
        if (!icon)
            return "";
        let rest = icon.startsWith(prefix) ? icon.substring(prefix.length) : icon;
        if (rest.startsWith("image://"))
            return rest + (rest.endsWith("/") ? "" : "/") + colour;
        if (rest.startsWith("http://") || rest.startsWith("https://"))
            return "image://tray-image-provider/" + rest + "/" + colour;
        return prefix + rest + (rest.endsWith("/") ? "" : "/") + colour;
    }

    Item {
        id: thumbnailItem
        objectName: "activityThumbnailItem"

        readonly property bool isMimeTypeIcon: thumbnailItem.thumbnail !== undefined
                                               && thumbnailItem.thumbnail.isMimeTypeIcon
        readonly property bool isUserAvatar: thumbnailItem.thumbnail !== undefined
                                             && thumbnailItem.thumbnail.isUserAvatar
        readonly property var thumbnail: root.activityData.thumbnail
        readonly property int imageWidth: width * (1 - Style.thumbnailImageSizeReduction)
        readonly property int imageHeight: height * (1 - Style.thumbnailImageSizeReduction)
        readonly property int thumbnailRadius: isUserAvatar ? width / 2 : 3

        Layout.preferredWidth: root.iconSize
        Layout.preferredHeight: isMimeTypeIcon ? root.iconSize * 0.9 : root.iconSize
        Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
        implicitWidth: root.iconSize
        implicitHeight: isMimeTypeIcon ? root.iconSize * 0.9 : root.iconSize

        Loader {
            id: thumbnailImageLoader
            objectName: "activityThumbnailLoader"
            anchors.fill: parent
            active: thumbnailItem.thumbnail !== undefined

            sourceComponent: Item {
                id: thumbnailImageContainer
                objectName: "activityThumbnail"

                readonly property int paintedWidth: thumbnailItem.isMimeTypeIcon
                                                    ? thumbnailImage.paintedWidth * 0.8
                                                    : thumbnailImage.paintedWidth
                readonly property int paintedHeight: thumbnailItem.isMimeTypeIcon
                                                     ? thumbnailImage.paintedHeight * 0.55
                                                     : thumbnailImage.paintedHeight
                anchors.fill: parent

                Image {
                    id: thumbnailImage
                    objectName: "activityThumbnailImage"
                    width: thumbnailItem.imageWidth
                    height: thumbnailItem.imageHeight
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    cache: true
                    fillMode: Image.PreserveAspectFit
                    source: thumbnailItem.thumbnail.source
                    sourceSize.width: 64
                    sourceSize.height: 64
                    visible: false
                }

                Rectangle {
                    id: mask
                    anchors.centerIn: thumbnailImage
                    width: thumbnailImage.paintedWidth
                    height: thumbnailImage.paintedHeight
                    radius: thumbnailItem.thumbnailRadius
                    color: "white"
                    visible: false
                }

                OpacityMask {
                    objectName: "activityThumbnailMask"
                    anchors.fill: thumbnailImage
                    source: thumbnailImage
                    maskSource: mask
                }
            }
        }

        Image {
            id: activityIcon
            objectName: "activityIcon"

            readonly property int neutralMarginLeft: width / 2
                                                     + (width - paintedWidth) / 2
                                                     + (thumbnailImageLoader.width - thumbnailItem.imageWidth) / 2
                                                     + (thumbnailImageLoader.width - (thumbnailImageLoader.item ? thumbnailImageLoader.item.paintedWidth : 0)) / 2
                                                     + thumbnailItem.thumbnailRadius / 4
            readonly property int neutralMarginTop: height / 2
                                                    + (height - paintedHeight) / 2
                                                    + (thumbnailImageLoader.height - thumbnailItem.imageHeight) / 4
                                                    + (thumbnailImageLoader.height - (thumbnailImageLoader.item ? thumbnailImageLoader.item.paintedHeight : 0)) / 4
                                                    + thumbnailItem.thumbnailRadius / 4

            width: thumbnailItem.thumbnail !== undefined ? thumbnailItem.width * 0.4
                                                         : thumbnailItem.imageWidth
            height: thumbnailItem.thumbnail !== undefined ? width : thumbnailItem.imageWidth * 0.9

            anchors.verticalCenter: thumbnailItem.thumbnail !== undefined ? undefined
                                                                          : parent.verticalCenter
            anchors.left: thumbnailItem.thumbnail !== undefined ? thumbnailImageLoader.right
                                                                : parent.left
            anchors.leftMargin: thumbnailItem.thumbnail !== undefined ? -neutralMarginLeft : 0
            anchors.top: thumbnailItem.thumbnail !== undefined ? thumbnailImageLoader.bottom
                                                               : undefined
            anchors.topMargin: thumbnailItem.thumbnail !== undefined ? -neutralMarginTop : 0

            cache: true
            fillMode: Image.PreserveAspectFit
            mipmap: true
            source: root.tintedIconSource(root.activityData.icon, palette.text)
            sourceSize.width: 64
            sourceSize.height: 64
        }
    }

    ColumnLayout {
        id: activityContentLayout
        objectName: "activityTextColumn"

        spacing: Style.smallSpacing

        // It takes the rest of the row; a maximum made of the row's own width would hold the
        // row at the width it started with.
        Layout.fillWidth: true
        Layout.fillHeight: true

        RowLayout {
            id: activityTitleRow
            spacing: Style.smallSpacing
            Layout.fillWidth: true

            // The wrapping labels sit in boxes that take their height once the layout gave them
            // their width: the layouts do not answer a height that changes while they arrange
            // (a label would stay cut to the one line it had before it got its width).
            Item {
                id: activityTitleBox

                property real settledHeight: 0
                function settle() { settledHeight = activityTextTitle.implicitHeight }

                Layout.fillWidth: true
                Layout.preferredHeight: settledHeight
                Layout.alignment: Qt.AlignTop
                implicitWidth: activityTextTitle.implicitWidth
                visible: activityTextTitle.text !== ""

                EnforcedPlainTextLabel {
                    id: activityTextTitle
                    objectName: "activityTitleLabel"
                    width: parent.width
                    onImplicitHeightChanged: Qt.callLater(activityTitleBox.settle)
                    Component.onCompleted: activityTitleBox.settle()
                    text: (root.activityData.type === "Activity" || root.activityData.type === "Notification")
                          ? root.activityData.subject : root.activityData.message
                    elide: Text.ElideRight
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    font.pixelSize: Style.topLinePixelSize
                    visible: text !== ""
                }
            }

            Item {
                Layout.fillWidth: !activityTextTitle.visible
                Layout.leftMargin: -Style.trayHorizontalMargin
            }

            EnforcedPlainTextLabel {
                id: activityTextDateTime
                objectName: "activityDateTimeLabel"
                text: root.activityData.dateTime ? root.activityData.dateTime : ""
                font.pixelSize: Style.subLinePixelSize
                visible: text !== ""
                Layout.preferredHeight: visible ? implicitHeight : 0
                Layout.alignment: Qt.AlignTop
            }

            // The buttons keep their place whether shown or not, so that the times of all
            // rows stand in one column.
            // A file's own activity list has no buttons in any row: its times go to the end.
            Item {
                objectName: "activityButtonsSlot"
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: root.isFileActivityList
                                       ? activityButtons.implicitWidth
                                       : 2 * Style.activityListButtonWidth + Style.extraSmallSpacing
                Layout.preferredHeight: root.activityData.showFileDetails === true
                                        || root.showDismissButton
                                        ? Style.activityListButtonHeight : 0

                Row {
                    id: activityButtons
                    anchors.right: parent.right
                    anchors.top: parent.top
                    spacing: Style.extraSmallSpacing

                    Button {
                        id: fileDetailsButton
                        objectName: "fileDetailsButton"
                        width: Style.activityListButtonWidth
                        height: Style.activityListButtonHeight
                        display: AbstractButton.IconOnly
                        flat: true
                        icon.source: "image://svgimage-custom-color/more.svg/" + palette.buttonText
                        icon.width: Style.activityListButtonIconSize
                        icon.height: Style.activityListButtonIconSize
                        visible: root.activityData.showFileDetails === true
                        onClicked: HX.Systray.presentShareViewInTray(root.activityData.openablePath)

                        HXToolTip {
                            visible: fileDetailsButton.hovered
                            text: qsTr("Open file details")
                        }
                    }

                    Button {
                        id: dismissActionButton
                        objectName: "dismissActionButton"
                        width: Style.activityListButtonWidth
                        height: Style.activityListButtonHeight
                        display: AbstractButton.IconOnly
                        flat: true
                        icon.source: "image://svgimage-custom-color/clear.svg/" + palette.buttonText
                        icon.width: Style.activityListButtonIconSize
                        icon.height: Style.activityListButtonIconSize
                        visible: root.showDismissButton
                        onClicked: root.dismissButtonClicked()

                        HXToolTip {
                            visible: dismissActionButton.hovered
                            text: qsTr("Dismiss")
                        }
                    }
                }
            }
        }

        // The info text and the action buttons side by side while both fit; else the buttons
        // go under the text, which keeps its room (an error text says what to do).
        GridLayout {
            id: activityInfoRow
            objectName: "activityInfoRow"

            // Whether they fit is known once the layout gave the row its width (see above).
            readonly property bool wouldStack: activityTextInfo.visible && activityActions.visible
                                               && activityActions.implicitWidth > 0
                                               && activityTextInfo.implicitWidth
                                                  + activityActions.implicitWidth
                                                  + activityActions.Layout.leftMargin
                                                  + activityActions.Layout.rightMargin > width
            property bool stacked: false
            function settle() { stacked = wouldStack }
            onWouldStackChanged: Qt.callLater(settle)
            Component.onCompleted: settle()

            // Each piece has its own cell (the layout's flow would leave a piece that appears
            // later at the corner).
            columns: 4
            columnSpacing: 0
            rowSpacing: stacked ? Style.smallSpacing : 0
            Layout.fillWidth: true
            visible: activityTextInfo.visible || talkReplyMessageSent.visible
                     || activityActions.visible

            Item {
                id: activityInfoBox

                property real settledHeight: 0
                function settle() { settledHeight = activityTextInfo.implicitHeight }

                Layout.row: 0
                Layout.column: 0
                // Over the three cells of the line below, so that the buttons end the row.
                Layout.columnSpan: activityInfoRow.stacked ? 3 : 1
                Layout.fillWidth: true
                Layout.preferredHeight: settledHeight
                implicitWidth: activityTextInfo.implicitWidth
                visible: activityTextInfo.text !== ""

                EnforcedPlainTextLabel {
                    id: activityTextInfo
                    objectName: "activityInfoLabel"
                    width: parent.width
                    onImplicitHeightChanged: Qt.callLater(activityInfoBox.settle)
                    Component.onCompleted: activityInfoBox.settle()
                    text: (root.activityData.type === "Sync" || root.activityData.type === "File")
                          ? root.activityData.subject
                          : (root.activityData.type === "Notification" ? root.activityData.message : "")
                    elide: Text.ElideRight
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    font.pixelSize: Style.subLinePixelSize
                    visible: text !== ""
                }
            }

            Item {
                Layout.row: activityInfoRow.stacked ? 1 : 0
                Layout.column: activityInfoRow.stacked ? 0 : 1
                Layout.fillWidth: !activityTextInfo.visible || activityInfoRow.stacked
            }

            EnforcedPlainTextLabel {
                id: talkReplyMessageSent
                objectName: "talkReplyMessageSentLabel"
                text: root.activityData.messageSent ? root.activityData.messageSent : ""
                Layout.row: activityInfoRow.stacked ? 1 : 0
                Layout.column: activityInfoRow.stacked ? 1 : 2
                Layout.alignment: Qt.AlignTop | Qt.AlignRight
                // Half the row at most; of the row as its list gives it (the text column's own
                // width follows this label, and a bound on it left the label unplaced).
                Layout.maximumWidth: root.width / 2
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideRight
                wrapMode: Text.Wrap
                maximumLineCount: 2
                font.pixelSize: Style.topLinePixelSize
                visible: text !== ""
            }

            ActivityItemActions {
                id: activityActions
                objectName: "activityItemActions"

                visible: !root.isFileActivityList
                         && root.activityData.linksForActionButtons !== undefined
                         && root.activityData.linksForActionButtons.length > 0

                Layout.row: activityInfoRow.stacked ? 1 : 0
                Layout.column: activityInfoRow.stacked ? 2 : 3
                Layout.leftMargin: Style.trayListItemIconSize + Style.trayHorizontalMargin
                // The framed buttons end where the icons of the flat buttons above them end,
                // not at the row's edge.
                Layout.rightMargin: (Style.activityListButtonWidth - Style.activityListButtonIconSize) / 2
                Layout.preferredHeight: Style.standardPrimaryButtonHeight
                Layout.alignment: Qt.AlignTop | Qt.AlignRight
                // As wide as its buttons where the row has room, narrower where not (the
                // buttons then give way): never wider than the row. The texts beside and above
                // give way first, as they wrap.
                // (Whole pixels: a button laid out a fraction narrower than it asks cuts its
                // label.)
                Layout.preferredWidth: Math.min(Math.ceil(implicitWidth),
                                                Math.max(0, activityInfoRow.width
                                                                - Layout.leftMargin
                                                                - Layout.rightMargin))
                Layout.minimumWidth: Layout.preferredWidth

                displayActions: root.activityData.displayActions === true
                objectType: root.activityData.objectType ? root.activityData.objectType : ""
                links: root.activityData.links ? root.activityData.links : []
                linksForActionButtons: root.activityData.linksForActionButtons
                                       ? root.activityData.linksForActionButtons : []
                linksContextMenu: root.activityData.linksContextMenu
                                  ? root.activityData.linksContextMenu : []
                maxActionButtons: activityModel.maxActionButtons
                talkReplyButtonVisible: root.talkReplyButtonVisible

                onTriggerAction: function(actionIndex) {
                    activityModel.slotTriggerAction(root.activityData.activityIndex, actionIndex);
                }
                onShowReplyField: root.showReplyField()
            }
        }
    }
}
