import QtQuick

// What the tray window uses of its activity list, with every call counted: the list itself is
// drawn by a file of its own.
Rectangle {
    property var model: null
    property bool atYBeginning: true
    property int scrollToTopCalls: 0

    signal openFile(string filePath)
    signal activityItemClicked(int index)

    function scrollToTop() {
        scrollToTopCalls += 1
        atYBeginning = true
    }

    color: "transparent"
}
