import QtQuick
import QtQuick.Controls
import Style 1.0

// The search field of the tray window. It is kept hidden and zero-high: the tray window starts
// no search of its own, so the views below it stay inactive.
TextField {
    id: trayWindowUnifiedSearchTextField

    property bool isSearchInProgress: false

    readonly property color textFieldIconsColor: palette.dark
    readonly property color placeholderColor: palette.dark
    readonly property int iconInset: Style.smallSpacing

    signal clearText()

    visible: false
    height: 0
    implicitHeight: 0

    leftPadding: trayWindowUnifiedSearchTextFieldSearchIcon.width
                 + trayWindowUnifiedSearchTextFieldSearchIcon.x + Style.smallSpacing
    // The room right of the clear button's left edge: its width and its inset (written so,
    // the field's width does not come into it).
    rightPadding: trayWindowUnifiedSearchTextFieldClearTextButton.width + iconInset + Style.smallSpacing
    topPadding: topInset
    bottomPadding: bottomInset
    verticalAlignment: Qt.AlignVCenter

    placeholderText: qsTr("Search files, messages, events …")
    placeholderTextColor: placeholderColor
    selectByMouse: true

    Image {
        id: trayWindowUnifiedSearchTextFieldSearchIcon
        objectName: "searchFieldSearchIcon"

        anchors {
            left: parent.left
            leftMargin: parent.iconInset
            top: parent.top
            topMargin: Style.extraSmallSpacing
            bottom: parent.bottom
            bottomMargin: Style.extraSmallSpacing
        }
        width: height
        visible: !trayWindowUnifiedSearchTextField.isSearchInProgress
        fillMode: Image.PreserveAspectFit
        smooth: true
        antialiasing: true
        mipmap: true
        source: "image://svgimage-custom-color/search.svg" + "/"
                + trayWindowUnifiedSearchTextField.textFieldIconsColor
        sourceSize: Qt.size(width, height)
    }

    HXBusyIndicator {
        id: trayWindowUnifiedSearchTextFieldIconInProgress
        objectName: "searchFieldBusyIndicator"

        anchors {
            left: trayWindowUnifiedSearchTextField.left
            leftMargin: trayWindowUnifiedSearchTextField.iconInset
            top: parent.top
            topMargin: Style.extraSmallSpacing
            bottom: parent.bottom
            bottomMargin: Style.extraSmallSpacing
        }
        width: height
        color: trayWindowUnifiedSearchTextField.textFieldIconsColor
        visible: trayWindowUnifiedSearchTextField.isSearchInProgress
        running: visible
    }

    Image {
        id: trayWindowUnifiedSearchTextFieldClearTextButton
        objectName: "searchFieldClearButton"

        anchors {
            right: parent.right
            rightMargin: parent.iconInset
            top: parent.top
            topMargin: Style.extraSmallSpacing
            bottom: parent.bottom
            bottomMargin: Style.extraSmallSpacing
        }
        width: height
        smooth: true
        fillMode: Image.PreserveAspectFit
        source: "image://svgimage-custom-color/clear.svg" + "/"
                + trayWindowUnifiedSearchTextField.textFieldIconsColor
        sourceSize: Qt.size(width, height)
        visible: trayWindowUnifiedSearchTextField.text

        MouseArea {
            id: trayWindowUnifiedSearchTextFieldClearTextButtonMouseArea
            anchors.fill: parent
            onClicked: trayWindowUnifiedSearchTextField.clearText()
        }
    }
}
