import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import com.brennic.desktopclient 1.0 as HX
import "./tray"

ApplicationWindow {
    id: conflictsDialog
    objectName: "resolveConflictsDialog"

    required property var allConflicts

    flags: Qt.Window | Qt.Dialog

    // The controls take the application's palette, as the tray's other windows do.
    palette.window: HX.Theme.systemPalette.window
    palette.windowText: HX.Theme.systemPalette.windowText
    palette.base: HX.Theme.systemPalette.base
    palette.alternateBase: HX.Theme.systemPalette.alternateBase
    palette.text: HX.Theme.systemPalette.text
    palette.button: HX.Theme.systemPalette.button
    palette.buttonText: HX.Theme.systemPalette.buttonText
    palette.brightText: HX.Theme.systemPalette.brightText
    palette.light: HX.Theme.systemPalette.light
    palette.midlight: HX.Theme.systemPalette.midlight
    palette.mid: HX.Theme.systemPalette.mid
    palette.dark: HX.Theme.systemPalette.dark
    palette.shadow: HX.Theme.systemPalette.shadow
    palette.highlight: HX.Theme.systemPalette.highlight
    palette.highlightedText: HX.Theme.systemPalette.highlightedText
    palette.toolTipBase: HX.Theme.systemPalette.toolTipBase
    palette.toolTipText: HX.Theme.systemPalette.toolTipText
    palette.placeholderText: HX.Theme.systemPalette.placeholderText
    palette.link: HX.Theme.systemPalette.link

    visible: true

    width: Style.minimumWidthResolveConflictsDialog
    height: Style.minimumHeightResolveConflictsDialog
    minimumWidth: Style.minimumWidthResolveConflictsDialog
    minimumHeight: Style.minimumHeightResolveConflictsDialog
    title: qsTr("Solve sync conflicts")

    LayoutMirroring.enabled: Application.layoutDirection === Qt.RightToLeft
    LayoutMirroring.childrenInherit: true

    onClosing: function(close) {
        HX.Systray.destroyDialog(conflictsDialog);
        close.accepted = true;
    }

    Rectangle {
        anchors.fill: parent
        color: palette.base
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.bottomMargin: 20
        anchors.topMargin: 20
        spacing: 15

        EnforcedPlainTextLabel {
            id: conflictMessage
            objectName: "conflictsTitle"
            Layout.fillWidth: true
            text: qsTr("%n files in conflict", "indicate the number of conflicts to resolve",
                       conflictListView.count)
            font.bold: true
            font.pixelSize: Style.bigFontPixelSizeResolveConflictsDialog
        }

        EnforcedPlainTextLabel {
            id: conflictSubMessage
            objectName: "conflictsExplanation"
            Layout.fillWidth: true
            Layout.topMargin: -15
            text: qsTr("Choose if you want to keep the local version, server version, or both. If you choose both, the local file will have a number added to its name.")
            // Words stay whole where they fit; only a word longer than the line breaks.
            wrapMode: Text.Wrap
            font.pixelSize: Style.fontPixelSizeResolveConflictsDialog
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 15

            CheckBox {
                // Fusion fills the box with the base colour, the dialog's own background here: a
                // shade apart keeps an empty box visible in a dark palette. Its frame is the window
                // colour darkened, which on a dark window is not seen: a lighter window there.
                palette.base: HX.Theme.systemPalette.alternateBase
                palette.window: Style.darkMode ? Qt.lighter(HX.Theme.systemPalette.window, 2.6)
                                               : HX.Theme.systemPalette.window
                id: selectAllConflictingFiles
                objectName: "selectAllConflictingFiles"
                Layout.fillWidth: true
                implicitWidth: 100
                leftPadding: 0
                text: qsTr("All local versions")
                font.pixelSize: Style.fontPixelSizeResolveConflictsDialog
                checked: realModel.allConflictingSelected
                onToggled: realModel.selectAllConflicting(checked)
            }

            CheckBox {
                // Fusion fills the box with the base colour, the dialog's own background here: a
                // shade apart keeps an empty box visible in a dark palette. Its frame is the window
                // colour darkened, which on a dark window is not seen: a lighter window there.
                palette.base: HX.Theme.systemPalette.alternateBase
                palette.window: Style.darkMode ? Qt.lighter(HX.Theme.systemPalette.window, 2.6)
                                               : HX.Theme.systemPalette.window
                id: selectAllExistingFiles
                objectName: "selectAllExistingFiles"
                Layout.fillWidth: true
                implicitWidth: 100
                leftPadding: 0
                text: qsTr("All server versions")
                font.pixelSize: Style.fontPixelSizeResolveConflictsDialog
                checked: realModel.allExistingsSelected
                onToggled: realModel.selectAllExisting(checked)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 5
            Layout.rightMargin: 5
            color: palette.dark
            height: 1
        }

        HX.SyncConflictsModel {
            id: realModel
            objectName: "syncConflictsModel"
            conflictActivities: conflictsDialog.allConflicts
        }

        // The list in a box of its own: with a few conflicts the room under them reads as the
        // list's, not as a window left half empty.
        Rectangle {
            objectName: "conflictListFrame"
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: palette.alternateBase
            border.width: 1
            border.color: palette.mid
            radius: 3

            ScrollView {
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                ListView {
                    id: conflictListView
                    objectName: "conflictListView"
                    model: realModel
                    delegate: ConflictDelegate {
                        width: conflictListView.contentItem.width
                        height: 100
                    }
                }
            }
        }

        DialogButtonBox {
            Layout.fillWidth: true

            Button {
                id: resolveConflictsButton
                objectName: "resolveConflictsButton"
                text: qsTr("Resolve conflicts")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button {
                id: cancelButton
                objectName: "cancelConflictsButton"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }

            onAccepted: {
                realModel.applySolution();
                HX.Systray.destroyDialog(conflictsDialog);
            }
            onRejected: HX.Systray.destroyDialog(conflictsDialog)
        }
    }
}
