import QtQuick
import QtQuick.Controls

// A label for text from outside (server names, messages, titles): its markup is shown as it
// stands, never interpreted.
Label {
    textFormat: Text.PlainText

    function enforcePlainText() {
        if (textFormat !== Text.PlainText) {
            console.warn("WARNING: this label was set to a non-plain text format. Resetting to plain text.");
            textFormat = Text.PlainText;
        }
    }

    onTextFormatChanged: enforcePlainText()
    Component.onCompleted: enforcePlainText()
}
