import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import "../tray"

// A tab of the file-details page: a tinted icon over its label, underlined while chosen.
TabButton {
    id: tabButton

    // The icon's image-provider address without its colour.
    property string svgCustomColorSource: ""

    readonly property color elementColor: checked || hovered ? palette.buttonText
                                                             : palette.windowText

    padding: Style.smallSpacing
    hoverEnabled: true

    background: Rectangle {
        radius: Style.slightlyRoundedButtonRadius
        color: tabButton.pressed ? palette.highlight : "transparent"
    }

    contentItem: ColumnLayout {
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 20

            Image {
                objectName: "tabButtonIcon"
                anchors.fill: parent
                anchors.margins: tabButton.checked ? 0 : 2
                horizontalAlignment: Image.AlignHCenter
                verticalAlignment: Image.AlignVCenter
                fillMode: Image.PreserveAspectFit
                source: tabButton.svgCustomColorSource + "/" + tabButton.elementColor
                sourceSize.width: 32
                sourceSize.height: 32
            }
        }

        EnforcedPlainTextLabel {
            id: tabButtonLabel
            objectName: "tabButtonLabel"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: tabButton.text
            font.bold: tabButton.checked
            color: tabButton.elementColor
        }

        Rectangle {
            objectName: "tabButtonUnderline"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: boldLabelMetrics.advanceWidth + 2 * Style.standardSpacing
            implicitHeight: 2
            color: tabButton.checked || tabButton.hovered ? palette.highlight : palette.base
        }
    }

    // The underline keeps the width of the bold label, so that it does not jump on choosing.
    TextMetrics {
        id: boldLabelMetrics
        font.family: tabButtonLabel.font.family
        font.pixelSize: tabButtonLabel.font.pixelSize
        font.bold: true
        text: tabButton.text
    }
}
