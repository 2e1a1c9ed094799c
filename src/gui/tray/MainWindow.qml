import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Style 1.0
import com.brennic.desktopclient 1.0 as HX
import "qrc:/qml/src/gui"

// The tray window: the header with the current account, the sync status and the activity list
// (or the search views while a search is in use), and the drawers for the user status and a
// file's details.
ApplicationWindow {
    id: trayWindow
    objectName: "trayWindow"

    readonly property int maxMenuHeight: Style.trayWindowHeight - Style.trayWindowHeaderHeight
                                         - 2 * Style.trayWindowBorderWidth

    title: HX.Systray.windowTitle
    // The window is square when it is a normal one.
    width: HX.Systray.useNormalWindow ? Style.trayWindowHeight : Style.trayWindowWidth
    height: Style.trayWindowHeight
    flags: HX.Systray.useNormalWindow ? Qt.Window : Qt.Dialog | Qt.FramelessWindowHint
    color: "transparent"

    LayoutMirroring.enabled: Qt.application.layoutDirection === Qt.RightToLeft
    LayoutMirroring.childrenInherit: true

    SystemPalette {
        id: windowPalette
    }

    Component.onCompleted: HX.Systray.forceWindowInit(trayWindow)

    // A frameless tray window goes away as soon as it loses the focus.
    onActiveChanged: {
        if (!HX.Systray.useNormalWindow && !active) {
            hide()
            HX.Systray.isOpen = false
        }
    }

    onClosing: HX.Systray.isOpen = false

    onVisibleChanged: {
        trayWindowHeader.currentAccountHeaderButton.resetAccountList()
        syncStatus.model.load()
    }

    Connections {
        target: HX.UserModel
        function onCurrentUserChanged() {
            trayWindowHeader.currentAccountHeaderButton.accountMenu.close()
            syncStatus.model.load()
        }
    }

    Connections {
        target: HX.Systray

        function onIsOpenChanged() {
            userStatusDrawer.close()
            fileDetailsDrawer.close()

            if (HX.Systray.isOpen) {
                trayWindowHeader.currentAccountHeaderButton.accountMenu.close()
                trayWindowHeader.appsMenu.close()
                trayWindowHeader.openLocalFolderButton.closeMenu()
            }
        }

        function onShowErrorMessageDialog(error) {
            const dialog = errorMessageDialogComponent.createObject(trayWindow, {text: error})
            dialog.open()
        }

        function onShowFileDetails(accountState, localPath, fileDetailsPage) {
            fileDetailsDrawer.openFileDetails(accountState, localPath, fileDetailsPage)
        }
    }

    Component {
        id: errorMessageDialogComponent

        MessageDialog {
            objectName: "errorMessageDialog"
            title: HX.Systray.windowTitle
            buttons: MessageDialog.Ok

            onAccepted: destroy()
            onRejected: destroy()
        }
    }

    background: Rectangle {
        objectName: "trayWindowBackground"
        radius: HX.Systray.useNormalWindow ? 0.0 : Style.trayWindowRadius
        border.width: Style.trayWindowBorderWidth
        border.color: palette.dark
        color: palette.window
    }

    Drawer {
        id: userStatusDrawer
        objectName: "userStatusDrawer"

        property int userIndex: 0

        width: parent.width
        height: parent.height - Style.trayDrawerMargin
        padding: 0
        edge: Qt.BottomEdge
        modal: true
        visible: false

        background: Rectangle {
            radius: HX.Systray.useNormalWindow ? 0.0 : Style.trayWindowRadius
            border.width: Style.trayWindowBorderWidth
            border.color: palette.dark
            color: palette.base
        }

        function openUserStatusDrawer(index) {
            console.log(`About to show dialog for user with index ${index}`)
            userIndex = index
            open()
        }

        Loader {
            id: userStatusContents
            objectName: "userStatusContents"

            anchors.fill: parent
            active: userStatusDrawer.visible
            onActiveChanged: {
                if (active) {
                    setSource("qrc:/qml/src/gui/UserStatusSelectorPage.qml",
                              {userIndex: userStatusDrawer.userIndex})
                }
            }
            onLoaded: item.finished.connect(userStatusDrawer.close)
        }
    }

    Drawer {
        id: fileDetailsDrawer
        objectName: "fileDetailsDrawer"

        property var folderAccountState: ({})
        property string fileLocalPath: ""
        property var pageToShow: HX.Systray.FileDetailsPage.Activity

        width: parent.width - Style.trayDrawerMargin
        height: parent.height
        padding: 0
        edge: Qt.RightEdge
        modal: true
        visible: false
        clip: true

        background: Rectangle {
            radius: HX.Systray.useNormalWindow ? 0.0 : Style.trayWindowRadius
            border.width: Style.trayWindowBorderWidth
            border.color: palette.dark
            color: palette.base
        }

        function openFileDetails(accountState, localPath, fileDetailsPage) {
            console.log(`About to show file details view in tray for ${localPath}`)
            folderAccountState = accountState
            fileLocalPath = localPath
            pageToShow = fileDetailsPage

            if (!opened) {
                open()
            }
        }

        Loader {
            id: fileDetailsContents
            objectName: "fileDetailsContents"

            anchors.fill: parent
            active: fileDetailsDrawer.visible
            onActiveChanged: {
                if (active) {
                    setSource("qrc:/qml/src/gui/filedetails/FileDetailsView.qml", {
                        backgroundsVisible: false,
                        accentColor: Style.accentColor,
                        accountState: fileDetailsDrawer.folderAccountState,
                        localPath: fileDetailsDrawer.fileLocalPath,
                        showCloseButton: true
                    })
                    HX.Systray.showFileDetailsPage(fileDetailsDrawer.fileLocalPath,
                                                   fileDetailsDrawer.pageToShow)
                }
            }
            onLoaded: {
                // Asked for another file while open, the drawer shows that one.
                item.accountState = Qt.binding(() => fileDetailsDrawer.folderAccountState)
                item.localPath = Qt.binding(() => fileDetailsDrawer.fileLocalPath)
                item.closeButtonClicked.connect(fileDetailsDrawer.close)
            }
        }
    }

    Rectangle {
        id: trayWindowMainItem
        objectName: "trayWindowMainItem"

        property bool isUnifiedSearchActive: unifiedSearchResultsListViewSkeletonLoader.active
                                             || unifiedSearchResultNothingFound.visible
                                             || unifiedSearchResultsErrorLabel.visible
                                             || unifiedSearchResultsListView.visible
                                             || trayWindowUnifiedSearchInputContainer.activateSearchFocus

        readonly property var searchModel: HX.UserModel.currentUser
                                           ? HX.UserModel.currentUser.unifiedSearchResultsListModel
                                           : null

        anchors.fill: parent
        anchors.margins: Style.trayWindowBorderWidth
        clip: true
        radius: HX.Systray.useNormalWindow ? 0.0 : Style.trayWindowRadius
        color: palette.base
        // Items below take the window's colours (the scene's plain items do not pass the
        // window's on by themselves).
        palette.base: windowPalette.base
        palette.window: windowPalette.window
        palette.text: windowPalette.text
        palette.windowText: windowPalette.windowText
        palette.buttonText: windowPalette.buttonText
        palette.button: windowPalette.button
        palette.dark: windowPalette.dark
        palette.light: windowPalette.light
        palette.midlight: windowPalette.midlight
        palette.highlight: windowPalette.highlight
        palette.highlightedText: windowPalette.highlightedText

        // Drawn through a mask of the window's shape, so that the content has the window's
        // rounded corners; a scene graph without shaders draws it as it is.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: trayWindowMainItem.width
                height: trayWindowMainItem.height
                radius: HX.Systray.useNormalWindow ? 0.0 : Style.trayWindowRadius
            }
        }

        Accessible.role: Accessible.Grouping
        Accessible.name: qsTr("Brennic Drive desktop main dialog")

        MouseArea {
            anchors.fill: parent
            onClicked: forceActiveFocus()
        }

        TrayWindowHeader {
            id: trayWindowHeader
            objectName: "trayWindowHeader"

            anchors.left: trayWindowMainItem.left
            anchors.right: trayWindowMainItem.right
            anchors.top: trayWindowMainItem.top
            height: Style.trayWindowHeaderHeight
            maxMenuHeight: trayWindow.maxMenuHeight
            syncStatusIcon: syncStatus.model.syncIcon

            Connections {
                target: trayWindowHeader.currentAccountHeaderButton
                function onShowUserStatusSelector(id) {
                    userStatusDrawer.openUserStatusDrawer(id)
                }
            }
        }

        UnifiedSearchInputContainer {
            id: trayWindowUnifiedSearchInputContainer
            objectName: "trayWindowUnifiedSearchInputContainer"

            property bool activateSearchFocus: activeFocus

            anchors.top: trayWindowHeader.bottom
            anchors.left: trayWindowMainItem.left
            anchors.right: trayWindowMainItem.right
            // Hidden, the field leaves no gap under the header.
            anchors.topMargin: visible ? Style.trayHorizontalMargin : 0
            anchors.leftMargin: Style.trayHorizontalMargin
            anchors.rightMargin: Style.trayHorizontalMargin

            text: trayWindowMainItem.searchModel ? trayWindowMainItem.searchModel.searchTerm : ""
            readOnly: !(HX.UserModel.currentUser && HX.UserModel.currentUser.isConnected)
                      || (trayWindowMainItem.searchModel !== null
                          && trayWindowMainItem.searchModel.currentFetchMoreInProgressProviderId !== "")
            isSearchInProgress: trayWindowMainItem.searchModel
                                ? trayWindowMainItem.searchModel.isSearchInProgress : false
            onTextEdited: {
                if (trayWindowMainItem.searchModel) {
                    trayWindowMainItem.searchModel.searchTerm = trayWindowUnifiedSearchInputContainer.text
                }
            }
            onClearText: {
                if (trayWindowMainItem.searchModel) {
                    trayWindowMainItem.searchModel.searchTerm = ""
                }
            }
            onActiveFocusChanged: activateSearchFocus = activeFocus
                                  && focusReason !== Qt.TabFocusReason
                                  && focusReason !== Qt.BacktabFocusReason
            Keys.onEscapePressed: activateSearchFocus = false
        }

        Rectangle {
            id: bottomUnifiedSearchInputSeparator
            objectName: "unifiedSearchSeparator"

            anchors.top: trayWindowUnifiedSearchInputContainer.bottom
            anchors.left: trayWindowMainItem.left
            anchors.right: trayWindowMainItem.right
            anchors.topMargin: trayWindowUnifiedSearchInputContainer.visible
                               ? Style.trayHorizontalMargin : 0

            height: 1
            color: palette.dark
            visible: trayWindowMainItem.isUnifiedSearchActive
        }

        ErrorBox {
            id: unifiedSearchResultsErrorLabel
            objectName: "unifiedSearchResultsErrorLabel"

            readonly property var model: trayWindowMainItem.searchModel

            visible: model !== null && model.errorString !== "" && !unifiedSearchResultsListView.visible
                     && !model.isSearchInProgress && model.currentFetchMoreInProgressProviderId === ""
            text: model ? model.errorString : ""
            anchors.top: bottomUnifiedSearchInputSeparator.bottom
            anchors.left: trayWindowMainItem.left
            anchors.right: trayWindowMainItem.right
            anchors.margins: Style.trayHorizontalMargin
        }

        UnifiedSearchPlaceholderView {
            id: unifiedSearchPlaceholderView
            objectName: "unifiedSearchPlaceholderView"

            anchors.top: bottomUnifiedSearchInputSeparator.bottom
            anchors.left: trayWindowMainItem.left
            anchors.right: trayWindowMainItem.right
            anchors.bottom: trayWindowMainItem.bottom
            anchors.topMargin: Style.trayHorizontalMargin

            visible: trayWindowUnifiedSearchInputContainer.activateSearchFocus
                     && (trayWindowMainItem.searchModel === null
                         || trayWindowMainItem.searchModel.searchTerm === "")
        }

        UnifiedSearchResultNothingFound {
            id: unifiedSearchResultNothingFound
            objectName: "unifiedSearchResultNothingFound"

            readonly property var model: trayWindowMainItem.searchModel

            anchors.top: bottomUnifiedSearchInputSeparator.bottom
            anchors.left: trayWindowMainItem.left
            anchors.right: trayWindowMainItem.right
            anchors.topMargin: Style.trayHorizontalMargin

            text: model ? model.searchTerm : ""
            visible: model !== null && !model.isSearchInProgress && !model.waitingForSearchTermEditEnd
                     && model.searchTerm !== "" && unifiedSearchResultsListView.count === 0
                     && model.errorString === ""
        }

        Loader {
            id: unifiedSearchResultsListViewSkeletonLoader
            objectName: "unifiedSearchResultsListViewSkeletonLoader"

            readonly property var model: trayWindowMainItem.searchModel

            anchors.top: bottomUnifiedSearchInputSeparator.bottom
            anchors.left: trayWindowMainItem.left
            anchors.right: trayWindowMainItem.right
            anchors.bottom: trayWindowMainItem.bottom
            anchors.margins: controlRoot.padding

            active: model !== null && !unifiedSearchResultNothingFound.visible
                    && !unifiedSearchResultsListView.visible && model.errorString === ""
                    && model.searchTerm !== ""

            sourceComponent: UnifiedSearchResultItemSkeletonContainer {
                anchors.fill: parent
                spacing: unifiedSearchResultsListView.spacing
                animationRectangleWidth: trayWindow.width
            }
        }

        ScrollView {
            id: controlRoot
            objectName: "unifiedSearchResultsScrollView"

            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            data: HX.WheelHandler {
                target: controlRoot.contentItem
            }
            visible: unifiedSearchResultsListView.count > 0

            anchors.top: bottomUnifiedSearchInputSeparator.bottom
            anchors.left: trayWindowMainItem.left
            anchors.right: trayWindowMainItem.right
            anchors.bottom: trayWindowMainItem.bottom

            ListView {
                id: unifiedSearchResultsListView
                objectName: "unifiedSearchResultsListView"

                readonly property var searchModel: trayWindowMainItem.searchModel

                spacing: 4
                clip: true
                keyNavigationEnabled: true
                reuseItems: true

                Accessible.role: Accessible.List
                Accessible.name: qsTr("Unified search results list")

                model: searchModel
                delegate: UnifiedSearchResultListItem {
                    width: unifiedSearchResultsListView.width
                    isSearchInProgress: unifiedSearchResultsListView.searchModel.isSearchInProgress
                    currentFetchMoreInProgressProviderId:
                        unifiedSearchResultsListView.searchModel.currentFetchMoreInProgressProviderId
                    fetchMoreTriggerClicked: unifiedSearchResultsListView.searchModel.fetchMoreTriggerClicked
                    resultClicked: unifiedSearchResultsListView.searchModel.resultClicked
                    ListView.onPooled: isPooled = true
                    ListView.onReused: isPooled = false
                }

                section.property: "providerName"
                section.criteria: ViewSection.FullString
                section.delegate: UnifiedSearchResultSectionItem {
                    width: unifiedSearchResultsListView.width
                }
            }
        }

        SyncStatus {
            id: syncStatus
            objectName: "syncStatus"

            accentColor: Style.accentColor
            visible: !trayWindowMainItem.isUnifiedSearchActive

            anchors.top: trayWindowUnifiedSearchInputContainer.bottom
            anchors.left: trayWindowMainItem.left
            anchors.right: trayWindowMainItem.right
        }

        Rectangle {
            id: syncStatusSeparator
            objectName: "syncStatusSeparator"

            anchors.left: syncStatus.left
            anchors.right: syncStatus.right
            anchors.bottom: syncStatus.bottom
            height: 1
            color: palette.dark
            visible: !trayWindowMainItem.isUnifiedSearchActive
        }

        // The activity list comes from its own file; the window works without it.
        Loader {
            id: activityList
            objectName: "activityList"

            readonly property bool atYBeginning: item ? item.atYBeginning : true

            visible: !trayWindowMainItem.isUnifiedSearchActive
            anchors.top: syncStatus.bottom
            anchors.left: trayWindowMainItem.left
            anchors.right: trayWindowMainItem.right
            anchors.bottom: trayWindowMainItem.bottom
            activeFocusOnTab: true

            source: "ActivityList.qml"
            onLoaded: {
                item.model = Qt.binding(() => activityModel)
                item.activeFocusOnTab = true
            }

            function scrollToTop() {
                if (item) {
                    item.scrollToTop()
                }
            }

            Connections {
                target: activityList.item
                ignoreUnknownSignals: true

                function onOpenFile(filePath) {
                    Qt.openUrlExternally(filePath)
                }

                function onActivityItemClicked(index) {
                    activityList.item.model.slotTriggerDefaultAction(index)
                }
            }
        }

        Connections {
            target: typeof activityModel !== "undefined" ? activityModel : null
            ignoreUnknownSignals: true

            function onInteractiveActivityReceived() {
                if (!activityList.atYBeginning) {
                    newActivitiesButtonLoader.active = true
                }
            }
        }

        Loader {
            id: newActivitiesButtonLoader
            objectName: "newActivitiesButtonLoader"

            anchors.top: activityList.top
            anchors.topMargin: 5
            anchors.horizontalCenter: activityList.horizontalCenter

            width: Style.newActivitiesButtonWidth
            height: Style.newActivitiesButtonHeight
            z: 1
            active: false

            sourceComponent: Button {
                id: newActivitiesButton
                objectName: "newActivitiesButton"

                hoverEnabled: true
                padding: Style.smallSpacing
                text: qsTr("New activities")
                icon.source: "image://svgimage-custom-color/expand-less-black.svg/"
                             + Style.currentUserHeaderTextColor
                icon.width: Style.activityLabelBaseWidth
                icon.height: Style.activityLabelBaseWidth
                icon.color: Style.currentUserHeaderTextColor
                palette.buttonText: Style.currentUserHeaderTextColor

                background: Rectangle {
                    radius: Style.veryRoundedButtonRadius
                    color: Style.currentUserHeaderColor
                }

                onClicked: {
                    activityList.scrollToTop()
                    newActivitiesButtonLoader.active = false
                }

                onHoveredChanged: {
                    if (hovered) {
                        hideNewActivitiesButtonTimer.stop()
                    } else {
                        hideNewActivitiesButtonTimer.restart()
                    }
                }

                Timer {
                    id: hideNewActivitiesButtonTimer
                    objectName: "hideNewActivitiesButtonTimer"

                    interval: Style.newActivityButtonDisappearTimeout
                    running: newActivitiesButtonLoader.active && !newActivitiesButton.hovered
                    repeat: false
                    onTriggered: fadeoutActivitiesButtonDisappear.running = true
                }

                OpacityAnimator {
                    id: fadeoutActivitiesButtonDisappear
                    target: newActivitiesButton
                    from: 1
                    to: 0
                    duration: Style.newActivityButtonDisappearFadeTimeout
                    loops: 1
                    running: false
                    onFinished: newActivitiesButtonLoader.active = false
                }
            }
        }
    }
}
