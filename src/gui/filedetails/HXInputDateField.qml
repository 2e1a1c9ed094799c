import QtQuick
import QtQuick.Controls
import com.brennic.desktopclient 1.0 as HX

// A date typed in the user's short date format, with an earliest and a latest date. Only a
// date that reads and lies within the bounds can be accepted, by the button or by Enter.
HXInputTextField {
    id: root

    property alias date: backend.date
    property alias dateInMs: backend.dateMsecs
    property alias minimumDate: backend.minimumDate
    property alias minimumDateMs: backend.minimumDateMsecs
    property alias maximumDate: backend.maximumDate
    property alias maximumDateMs: backend.maximumDateMsecs

    signal userAcceptedDate

    // The text anew from the date, as after the server answered with a date of its own.
    function updateText() {
        text = backend.dateString;
    }

    inputMethodHints: Qt.ImhDate
    validInput: backend.validDate

    Component.onCompleted: updateText()
    onTextChanged: backend.dateString = text
    onAccepted: {
        backend.dateString = text;
        // Enter reaches here also while the button is disabled.
        if (backend.validDate)
            root.userAcceptedDate();
    }

    HX.DateFieldBackend {
        id: backend
        objectName: "dateFieldBackend"

        // While the user types the text is theirs.
        onDateStringChanged: {
            if (!root.activeFocus)
                root.updateText();
        }
    }
}
