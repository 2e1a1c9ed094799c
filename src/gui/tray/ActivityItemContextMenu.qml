import QtQuick
import QtQuick.Controls

AutoSizingMenu {
    id: root

    property int maxActionButtons: 0
    property variant linksContextMenu: []

    signal menuEntryTriggered(int index)

    Repeater {
        id: entries
        model: root.linksContextMenu

        delegate: MenuItem {
            objectName: "activityContextMenuEntry" + index
            text: modelData.label
            onTriggered: root.menuEntryTriggered(modelData.actionIndex)
        }
    }
}
