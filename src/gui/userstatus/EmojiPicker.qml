import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import com.brennic.desktopclient 1.0 as HX
import "tray"

// The emoji picker: the category tabs above a grid of their emoji, the recently used ones
// first. Each picker keeps its own tab; all of them share the history.
ColumnLayout {
    id: picker
    objectName: "emojiPicker"

    signal chosen(string emoji)

    spacing: 0

    FontMetrics {
        id: metrics
    }
    // The emoji fill their cells (two lines of the default font high) as pictures do: at the
    // default font's size they would be small marks in wide empty squares.
    readonly property int emojiPixelSize: Math.round(metrics.height * 1.3)

    HX.EmojiModel {
        id: emojiModel
        objectName: "emojiModel"
    }

    ListView {
        id: headerLayout
        objectName: "emojiCategories"

        Layout.fillWidth: true
        Layout.margins: 1
        // The width of all the tabs (a view only makes the delegates it has room for).
        implicitWidth: count * metrics.height * 2
        implicitHeight: metrics.height * 2

        orientation: ListView.Horizontal
        model: emojiModel.emojiCategoriesModel

        delegate: ItemDelegate {
            objectName: "emojiCategory_" + model.label
            width: metrics.height * 2
            height: headerLayout.height
            padding: 0

            contentItem: EnforcedPlainTextLabel {
                text: model.emoji
                font.family: Style.emojiFontFamily
                font.pixelSize: picker.emojiPixelSize
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }

            background: Rectangle {
                color: palette.highlight
                radius: Style.slightlyRoundedButtonRadius
                visible: parent.hovered || parent.pressed || parent.checked || parent.highlighted
            }

            onClicked: emojiModel.setCategory(model.label)
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: Style.normalBorderWidth
        color: palette.dark
    }

    GridView {
        id: emojiView
        objectName: "emojiGrid"

        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredHeight: metrics.height * 8
        Layout.margins: Style.normalBorderWidth

        cellWidth: metrics.height * 2
        cellHeight: metrics.height * 2
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        model: emojiModel.model

        ScrollBar.vertical: ScrollBar {}

        delegate: ItemDelegate {
            objectName: "emojiCell"
            width: metrics.height * 2
            height: metrics.height * 2
            padding: 0

            contentItem: EnforcedPlainTextLabel {
                text: modelData === undefined ? "" : modelData.unicode
                font.family: Style.emojiFontFamily
                font.pixelSize: picker.emojiPixelSize
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }

            background: Rectangle {
                color: palette.highlight
                radius: Style.slightlyRoundedButtonRadius
                visible: parent.hovered || parent.pressed || parent.checked || parent.highlighted
            }

            onClicked: {
                picker.chosen(modelData.unicode);
                emojiModel.emojiUsed(modelData);
            }
        }

        // On the view itself, not in its scrolling content.
        EnforcedPlainTextLabel {
            objectName: "emojiPlaceholder"
            parent: emojiView
            width: emojiView.width * 0.8
            anchors.centerIn: parent
            visible: emojiView.count === 0
            text: qsTr("No recent emojis")
            font.bold: true
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
