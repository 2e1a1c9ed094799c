import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Style 1.0
import "./tray"

Item {
    id: root
    objectName: "conflictDelegate" + index

    required property int index
    required property string existingFileName
    required property string conflictSize
    required property string conflictDate
    required property bool conflictSelected
    required property url conflictPreviewUrl
    required property string existingSize
    required property string existingDate
    required property bool existingSelected
    required property url existingPreviewUrl
    required property var model

    ColumnLayout {
        anchors.fill: parent

        EnforcedPlainTextLabel {
            id: existingFileNameLabel
            objectName: "conflictFileName"
            Layout.fillWidth: true
            text: root.existingFileName
            font.bold: true
            font.pixelSize: Style.fontPixelSizeResolveConflictsDialog
            elide: Text.ElideMiddle
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.bottomMargin: 8

            ConflictItemFileInfo {
                objectName: "localVersion"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1

                itemSelected: root.conflictSelected
                itemPreviewUrl: root.conflictPreviewUrl
                itemVersionLabel: qsTr("Local version")
                itemDateLabel: root.conflictDate
                itemFileSizeLabel: root.conflictSize

                onSelectedChanged: function() {
                    root.model.conflictSelected = itemSelected;
                }
            }

            ConflictItemFileInfo {
                objectName: "serverVersion"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1

                itemSelected: root.existingSelected
                itemPreviewUrl: root.existingPreviewUrl
                itemVersionLabel: qsTr("Server version")
                itemDateLabel: root.existingDate
                itemFileSizeLabel: root.existingSize

                onSelectedChanged: function() {
                    root.model.existingSelected = itemSelected;
                }
            }
        }
    }
}
