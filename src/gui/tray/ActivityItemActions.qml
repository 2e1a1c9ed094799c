import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0

// The row's action buttons; actions beyond the buttons wait behind a "more" button in the
// row's action menu. In a row too narrow for their labels (long ones, a larger font) the
// buttons give way, their labels cut short, rather than push the row past its edge.
RowLayout {
    id: root

    property string objectType: ""
    // Every action of the row: a button triggers its action by its place in this list.
    property variant links: []
    property variant linksForActionButtons: []
    property variant linksContextMenu: []
    property bool displayActions: false
    property color moreActionsButtonColor: palette.base
    property int maxActionButtons: 0
    property Flickable flickable
    property bool talkReplyButtonVisible: false

    signal triggerAction(int actionIndex)
    signal showReplyField()

    spacing: Style.extraSmallSpacing

    // An action's verb reaches QML as bytes.
    function verbText(verb) {
        // (The text form of those bytes is their text; their typed-array view is not.)
        return verb === undefined || verb === null ? "" : "" + verb;
    }

    // The place of a button's action among all actions of the row; the buttons leave some
    // actions out, so their own order does not tell it.
    function actionIndexOf(entry) {
        for (let i = 0; i < links.length; ++i) {
            const link = links[i];
            if (verbText(link.verb) === verbText(entry.verb) && link.label === entry.label
                    && link.link === entry.link)
                return i;
        }
        return -1;
    }

    Repeater {
        id: actionButtons
        model: root.linksForActionButtons

        delegate: Button {
            id: actionButton
            objectName: "activityActionButton" + index

            readonly property bool isReply: root.verbText(modelData.verb) === "REPLY"
            readonly property int actionIndex: root.actionIndexOf(modelData)
            // With a menu of further actions, an action the menu offers is no button as well.
            readonly property bool inMenu: root.linksContextMenu.length > 0
                                           && actionIndex >= root.maxActionButtons

            text: modelData.label
            display: AbstractButton.TextBesideIcon
            padding: Style.smallSpacing
            hoverEnabled: true
            visible: inMenu ? false : (isReply ? root.talkReplyButtonVisible : true)
            icon.source: modelData.imageSource !== ""
                         ? modelData.imageSource + Style.adjustedCurrentUserHeaderColor : ""
            icon.width: Style.activityListButtonIconSize
            icon.height: Style.activityListButtonIconSize
            Layout.alignment: Qt.AlignTop | Qt.AlignRight
            Layout.preferredHeight: Style.standardPrimaryButtonHeight
            Layout.fillWidth: true
            Layout.maximumWidth: Math.ceil(implicitWidth)
            Layout.minimumWidth: Math.min(implicitWidth, Style.activityListButtonWidth)

            onClicked: {
                if (isReply) {
                    root.showReplyField();
                    return;
                }
                if (actionIndex >= 0)
                    root.triggerAction(actionIndex);
            }
        }
    }

    Button {
        id: moreActionsButton
        objectName: "moreActionsButton"
        visible: root.linksContextMenu.length > 0
        display: AbstractButton.IconOnly
        flat: true
        icon.source: "image://svgimage-custom-color/more.svg/" + palette.buttonText
        icon.width: Style.activityListButtonIconSize
        icon.height: Style.activityListButtonIconSize
        Layout.alignment: Qt.AlignTop | Qt.AlignRight
        Layout.preferredWidth: Style.activityListButtonWidth
        Layout.preferredHeight: Style.standardPrimaryButtonHeight
        Accessible.name: qsTr("Show more actions")
        onClicked: moreActionsMenu.open()

        HXToolTip {
            visible: moreActionsButton.hovered
            text: qsTr("Show more actions")
        }

        ActivityItemContextMenu {
            id: moreActionsMenu
            objectName: "activityItemContextMenu"
            y: moreActionsButton.height
            maxActionButtons: root.maxActionButtons
            linksContextMenu: root.linksContextMenu
            onMenuEntryTriggered: function(index) {
                root.triggerAction(index);
            }
        }
    }
}
