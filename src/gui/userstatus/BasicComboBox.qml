import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Style 1.0
import "tray"

// The clear-after choice of the user-status page: a flat box with a caret and a plain list.
ComboBox {
    id: clearComboBox

    leftPadding: Style.smallSpacing + leftInset
    rightPadding: Style.smallSpacing + rightInset
    topPadding: Style.smallSpacing + topInset
    bottomPadding: Style.smallSpacing + bottomInset

    background: Rectangle {
        radius: Style.slightlyRoundedButtonRadius
        color: palette.button
        opacity: clearComboBox.hovered ? Style.hoverOpacity : 1
    }

    contentItem: EnforcedPlainTextLabel {
        objectName: "clearComboBoxText"
        leftPadding: clearComboBox.leftPadding
        rightPadding: clearComboBox.indicator.width + clearComboBox.spacing
        text: clearComboBox.displayText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: ColorOverlay {
        objectName: "clearComboBoxIndicator"
        x: clearComboBox.width - width - clearComboBox.rightPadding
        y: (clearComboBox.height - height) / 2
        width: caretImage.width
        height: caretImage.height
        cached: true
        color: palette.windowText
        source: caretImage

        Accessible.role: Accessible.PopupMenu
        Accessible.name: qsTr("Clear status message menu")

        // Drawn by the effect only.
        Image {
            id: caretImage
            visible: false
            source: "image://svgimage-custom-color/caret-down.svg/" + palette.windowText
            sourceSize.width: Style.accountDropDownCaretSize
            sourceSize.height: Style.accountDropDownCaretSize
            horizontalAlignment: Image.AlignRight
            verticalAlignment: Image.AlignVCenter
        }
    }

    popup: Popup {
        y: clearComboBox.height - Style.normalBorderWidth
        width: clearComboBox.width
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        padding: Style.normalBorderWidth

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: clearComboBox.popup.visible ? clearComboBox.delegateModel : null
            currentIndex: clearComboBox.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }

        background: Rectangle {
            color: palette.toolTipBase
            border.color: palette.dark
            radius: Style.slightlyRoundedButtonRadius
        }
    }

    delegate: ItemDelegate {
        objectName: "clearComboBoxEntry"
        width: clearComboBox.width
        highlighted: clearComboBox.highlightedIndex === index

        contentItem: EnforcedPlainTextLabel {
            text: modelData.display
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
    }
}
