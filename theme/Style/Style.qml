pragma Singleton

import QtQuick
import com.brennic.desktopclient 1.0 as HX

// Every size, spacing, font size and fixed colour of the program's QML. Sizes marked as scaled
// grow with the default font: by 12 % at 12 pixels, at most to twice their base.
QtObject {
    readonly property FontMetrics fontMetrics: FontMetrics {
        font: Qt.application.font
    }
    // Fonts given in points (the usual case on Linux desktops) have no pixel size of their own;
    // the size they are drawn at counts instead.
    readonly property Text fontProbe: Text {
        font: Qt.application.font
        visible: false
    }
    readonly property int pixelSize: fontMetrics.font.pixelSize > 0 ? fontMetrics.font.pixelSize
                                                                     : fontProbe.fontInfo.pixelSize

    function variableSize(size) {
        return size * (1 + Math.min(pixelSize / 100, 1));
    }

    readonly property bool darkMode: HX.Theme.darkMode

    // Colours
    readonly property color hxBlue: HX.Theme.wizardHeaderBackgroundColor
    readonly property color hxHeaderTextColor: HX.Theme.wizardHeaderTitleColor
    readonly property color accentColor: HX.UserModel.currentUser ? HX.UserModel.currentUser.accentColor
                                                                  : hxBlue
    readonly property color currentUserHeaderColor: HX.UserModel.currentUser
                                                    ? HX.UserModel.currentUser.headerColor : hxBlue
    readonly property color currentUserHeaderTextColor: HX.UserModel.currentUser
                                                        ? HX.UserModel.currentUser.headerTextColor
                                                        : hxHeaderTextColor
    readonly property color adjustedCurrentUserHeaderColor: darkMode
                                                            ? Qt.lighter(currentUserHeaderColor, 2)
                                                            : Qt.darker(currentUserHeaderColor, 1.5)
    readonly property color errorBoxBackgroundColor: Qt.rgba(0.89, 0.18, 0.18, 1)

    // Fonts (pixel sizes)
    readonly property int topLinePixelSize: pixelSize
    readonly property int subLinePixelSize: topLinePixelSize - 2
    readonly property int unifiedSearchResultTitleFontSize: topLinePixelSize
    readonly property int unifiedSearchResultSublineFontSize: subLinePixelSize
    readonly property int unifiedSearchPlaceholderViewTitleFontPixelSize: pixelSize * 1.25
    readonly property int unifiedSearchPlaceholderViewSublineFontPixelSize: subLinePixelSize * 1.25
    readonly property int bigFontPixelSizeResolveConflictsDialog: 20
    readonly property int fontPixelSizeResolveConflictsDialog: 15

    // Tray window and header
    readonly property int trayWindowWidth: variableSize(400)
    readonly property int trayWindowHeight: variableSize(510)
    readonly property int trayWindowRadius: 10
    readonly property int trayWindowBorderWidth: variableSize(1)
    readonly property int trayWindowHeaderHeight: variableSize(50)
    readonly property int trayHorizontalMargin: 10
    readonly property int trayDrawerMargin: trayWindowHeaderHeight
    readonly property real trayWindowMenuWidthFactor: 0.35
    readonly property int trayWindowMenuOffsetX: -2
    readonly property int trayWindowMenuOffsetY: 2
    readonly property int trayWindowMenuEntriesMargin: 6
    readonly property int headerButtonIconSize: 48
    readonly property int currentAccountButtonWidth: 220
    readonly property int currentAccountLabelWidth: 128
    readonly property int accountAvatarSize: trayWindowHeaderHeight - 16
    readonly property int accountAvatarStateIndicatorSize: 16
    readonly property int accountDropDownCaretSize: 10
    readonly property int accountDropDownCaretMargin: 8
    readonly property int accountIconsMenuMargin: 7
    readonly property int accountLabelsSpacing: 4
    readonly property int userStatusEmojiSize: 8
    readonly property int userStatusSpacing: trayHorizontalMargin
    readonly property int userLineSpacing: smallSpacing
    readonly property int folderStateIndicatorSize: 16
    readonly property int trayFoldersMenuButtonStateIndicatorBottomOffset: 5
    readonly property real trayFoldersMenuButtonDropDownCaretIconSizeFraction: 0.3
    readonly property real trayFoldersMenuButtonMainIconSizeFraction:
        1.0 - trayFoldersMenuButtonDropDownCaretIconSizeFraction
    readonly property int trayFolderStatusIndicatorSizeOffset: 2
    readonly property real trayFolderStatusIndicatorRadiusFactor: 0.5
    readonly property url stateOnlineImageSource: HX.Theme.stateOnlineImageSource
    readonly property url stateOfflineImageSource: HX.Theme.stateOfflineImageSource
    readonly property bool hoverEffectsEnabled: true

    // Spacing, buttons, borders and icons
    readonly property int standardSpacing: trayHorizontalMargin
    readonly property int smallSpacing: 5
    readonly property int extraSmallSpacing: 2
    readonly property int iconButtonWidth: 36
    readonly property int standardPrimaryButtonHeight: 40
    readonly property int smallIconSize: 16
    readonly property int extraSmallIconSize: 8
    readonly property real smallIconScaleFactor: 0.6
    readonly property int normalBorderWidth: 1
    readonly property int thickBorderWidth: 2
    readonly property int veryRoundedButtonRadius: 100
    readonly property int mediumRoundedButtonRadius: 8
    readonly property int slightlyRoundedButtonRadius: 5
    readonly property real hoverOpacity: 0.7
    readonly property int errorBoxStripeWidth: 4

    // Activity list and notices
    readonly property int minActivityHeight: variableSize(32)
    readonly property int activityListButtonWidth: 42
    readonly property int activityListButtonHeight: 32
    readonly property int activityListButtonIconSize: 18
    readonly property int activityLabelBaseWidth: 240
    readonly property int talkReplyTextFieldPreferredHeight: 34
    readonly property int talkReplyTextFieldPreferredWidth: 250
    readonly property int callNotificationPrimaryButtonMinHeight: 40
    readonly property int newActivitiesButtonWidth: 150
    readonly property int newActivitiesButtonHeight: 40
    readonly property int newActivityButtonDisappearTimeout: 5000
    readonly property int newActivityButtonDisappearFadeTimeout: 250
    readonly property int activityListScrollToTopTimerInterval: 50
    readonly property int activityListScrollToTopVelocity: 10000
    readonly property int trayListItemIconSize: accountAvatarSize
    // The share of a thumbnail's square kept free for the status badge.
    readonly property real thumbnailImageSizeReduction: 0.2

    // Unified search
    readonly property int unifiedSearchItemHeight: trayWindowHeaderHeight
    readonly property int unifiedSearchResultIconWidth:
        trayListItemIconSize * (1 - thumbnailImageSizeReduction)
    readonly property int unifiedSearchResultSmallIconWidth:
        trayListItemIconSize * (1 - 2 * thumbnailImageSizeReduction)
    readonly property int unifiedSearchResultSectionItemLeftPadding: 16
    readonly property int unifiedSearchResultSectionItemVerticalPadding: 8
    readonly property int unifiedSearchResultNothingFoundHorizontalMargin: 10

    // Sync status and progress bar
    readonly property int progressBarPreferredHeight: 9
    readonly property int progressBarWidth: 100
    readonly property int progressBarBackgroundHeight: 8
    readonly property int progressBarContentHeight: 8
    readonly property int progressBarRadius: 4
    readonly property int progressBarContentBorderWidth: 1
    readonly property int progressBarBackgroundBorderWidth: 1

    // Conflict dialog
    readonly property int minimumWidthResolveConflictsDialog: 600
    readonly property int minimumHeightResolveConflictsDialog: 800

    // Animation durations (ms)
    readonly property int shortAnimationDuration: 200
    readonly property int veryLongAnimationDuration: 3000

    // Texts that are emoji alone (the emoji picker, the status emoji): the platform's colour
    // emoji font first, as the text fonts draw some emoji in one colour.
    readonly property string emojiFontFamily: Qt.platform.os === "windows" ? "Segoe UI Emoji"
                                              : Qt.platform.os === "osx" ? "Apple Color Emoji"
                                              : "Noto Color Emoji"
}
