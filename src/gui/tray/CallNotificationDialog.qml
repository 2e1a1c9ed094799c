import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Style 1.0
import com.brennic.desktopclient 1.0 as HX

ApplicationWindow {
    id: root
    objectName: "callNotificationDialog"

    color: palette.base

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

    flags: Qt.Dialog | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint

    readonly property int windowSpacing: 10
    readonly property int windowWidth: 240

    readonly property string svgImage: "image://svgimage-custom-color/%1.svg"
    readonly property string talkIcon: svgImage.arg("wizard-talk")
    readonly property string deleteIcon: svgImage.arg("delete")

    // Set by the tray host from the call's activity.
    property var accountState: ({})
    property var talkNotificationData: ({})
    property string subject: ""
    property var links: []
    property string link: ""
    property string ringtonePath: "qrc:///client/theme/call-notification.wav"
    // The ringtone rings for about 47 seconds; the checker's minute ends the notice after it.
    readonly property int ringtoneLoops: 9

    readonly property bool usingUserAvatar: root.talkNotificationData.userAvatar !== undefined
                                            && root.talkNotificationData.userAvatar !== ""
    // The sound effect, when the program's sound module is there; a notice rings silently
    // without one.
    property var ringSound: null

    width: root.windowWidth
    height: rootBackground.height
    LayoutMirroring.enabled: Application.layoutDirection === Qt.RightToLeft
    LayoutMirroring.childrenInherit: true

    // A link's verb reaches QML as bytes.
    function verbText(verb) {
        // (The text form of those bytes is their text; their typed-array view is not.)
        return verb === undefined || verb === null ? "" : "" + verb;
    }

    function startRinging() {
        try {
            root.ringSound = Qt.createQmlObject(
                'import QtMultimedia; SoundEffect { }', root, "CallNotificationSound");
        } catch (error) {
            console.info("No sound for the call notification:", error.message ? error.message : error);
            root.ringSound = null;
            return;
        }
        root.ringSound.source = root.ringtonePath;
        root.ringSound.loops = root.ringtoneLoops;
        root.ringSound.play();
    }

    function stopRinging() {
        if (root.ringSound)
            root.ringSound.stop();
    }

    function closeNotification() {
        callStateChecker.checking = false;
        stopRinging();
        root.close();
        HX.Systray.destroyDialog(root);
    }

    // Only web addresses go to the browser: the link comes from the server's notification.
    function openCallLink() {
        if (/^https?:\/\//i.test(root.link))
            Qt.openUrlExternally(root.link);
        else
            console.warn("Not opening the call link, it is no web address:", root.link);
    }

    Component.onCompleted: {
        HX.Systray.forceWindowInit(root);
        HX.Systray.positionNotificationWindow(root);
        root.show();
        root.raise();
        root.requestActivate();
        root.startRinging();
        callStateChecker.checking = true;
    }

    HX.CallStateChecker {
        id: callStateChecker
        objectName: "callStateChecker"
        token: root.talkNotificationData.conversationToken !== undefined
               ? root.talkNotificationData.conversationToken : ""
        accountState: root.accountState
        onStopNotifying: root.closeNotification()
    }

    Rectangle {
        id: rootBackground
        objectName: "callNotificationBackground"
        width: parent.width
        height: contentLayout.height + (root.windowSpacing * 2)
        radius: HX.Systray.useNormalWindow ? 0.0 : Style.trayWindowRadius
        color: palette.base
        border.width: Style.trayWindowBorderWidth
        border.color: palette.dark
        clip: true

        Loader {
            id: backgroundLoader
            anchors.fill: parent
            active: root.usingUserAvatar
            sourceComponent: Item {
                anchors.fill: parent

                Image {
                    id: backgroundImage
                    anchors.fill: parent
                    fillMode: Image.PreserveAspectCrop
                    source: root.talkNotificationData.userAvatar
                    visible: false
                }

                FastBlur {
                    id: backgroundBlur
                    anchors.fill: backgroundImage
                    source: backgroundImage
                    radius: 50
                    visible: false
                }

                Rectangle {
                    id: backgroundMask
                    color: "white"
                    radius: rootBackground.radius
                    anchors.fill: backgroundImage
                    visible: false
                    width: backgroundImage.paintedWidth
                    height: backgroundImage.paintedHeight
                }

                OpacityMask {
                    anchors.fill: backgroundBlur
                    source: backgroundBlur
                    maskSource: backgroundMask
                }

                Rectangle {
                    anchors.fill: parent
                    radius: rootBackground.radius
                    color: "black"
                    opacity: 0.4
                }
            }
        }

        ColumnLayout {
            id: contentLayout
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: root.windowSpacing
            spacing: root.windowSpacing

            Item {
                id: callerAvatar
                objectName: "callerAvatar"
                Layout.preferredWidth: Style.accountAvatarSize
                Layout.preferredHeight: Style.accountAvatarSize
                Layout.alignment: Qt.AlignHCenter
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("Talk notification caller avatar")

                Image {
                    id: callerImageIcon
                    anchors.fill: parent
                    source: root.usingUserAvatar ? root.talkNotificationData.userAvatar
                                                 : root.talkIcon + "/" + (Style.darkMode ? palette.windowText : Style.hxBlue)
                    cache: true
                    fillMode: Image.PreserveAspectFit
                    sourceSize.width: Style.accountAvatarSize
                    sourceSize.height: Style.accountAvatarSize
                    visible: !root.usingUserAvatar
                }

                Rectangle {
                    id: avatarMask
                    anchors.fill: parent
                    radius: width / 2
                    visible: false
                }

                OpacityMask {
                    anchors.fill: callerImageIcon
                    source: callerImageIcon
                    maskSource: avatarMask
                    visible: root.usingUserAvatar
                }
            }

            EnforcedPlainTextLabel {
                id: message
                objectName: "callNotificationSubject"
                text: root.subject
                textFormat: Text.PlainText
                color: root.usingUserAvatar ? "white" : palette.windowText
                font.pixelSize: Style.topLinePixelSize
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
            }

            RowLayout {
                id: buttonsLayout
                spacing: 5
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignHCenter

                Repeater {
                    id: linksRepeater
                    model: root.links

                    delegate: Button {
                        id: answerCall
                        objectName: "answerCallButton"
                        readonly property bool isAnswerCallButton: root.verbText(modelData.verb) === "WEB"

                        visible: isAnswerCallButton
                        text: modelData.label
                        // In the buttons' own text colour: the bright text colour and white
                        // were meant for filled buttons and vanish on the style's light ones.
                        icon.source: root.talkIcon + "/" + palette.buttonText
                        icon.width: Style.activityListButtonIconSize
                        icon.height: Style.activityListButtonIconSize
                        Layout.fillWidth: true
                        Layout.preferredHeight: Style.callNotificationPrimaryButtonMinHeight
                        Accessible.role: Accessible.Button
                        Accessible.name: qsTr("Answer Talk call notification")
                        Accessible.onPressAction: answerCall.clicked()

                        onClicked: {
                            root.openCallLink();
                            root.closeNotification();
                        }
                    }
                }

                Button {
                    id: declineCall
                    objectName: "declineCallButton"
                    text: qsTr("Decline")
                    icon.source: root.deleteIcon + "/" + palette.buttonText
                    icon.width: Style.activityListButtonIconSize
                    icon.height: Style.activityListButtonIconSize
                    Layout.fillWidth: true
                    Layout.preferredHeight: Style.callNotificationPrimaryButtonMinHeight
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Decline Talk call notification")
                    Accessible.onPressAction: declineCall.clicked()

                    onClicked: root.closeNotification()
                }
            }
        }
    }
}
