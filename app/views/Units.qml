pragma Singleton

import QtQuick

// The spacing, type sizes, radii and fixed sizes of the views, in logical pixels, named once. Some are fixed
// by the screen's design (the header's 52, the search field's 36, the body text's 14, the sidebar heading's
// 10); the others are this application's own choices. Views use these names rather than numbers.
QtObject {
    // Gaps between and around items.
    readonly property int tinySpacing: 2
    readonly property int rowTextSpacing: 3
    readonly property int smallSpacing: 4
    readonly property int mediumSpacing: 6
    readonly property int spacing: 8
    readonly property int sidebarSpacing: 10
    readonly property int rowPadding: 10
    readonly property int largeSpacing: 12
    readonly property int rowIconSpacing: 14
    readonly property int pageMargin: 16
    readonly property int dialogTopPadding: 20
    readonly property int dialogPadding: 24
    // What a dialog leaves free around it in a small window.
    readonly property int dialogWindowMargin: 48

    // Type sizes.
    readonly property int headingSize: 10
    readonly property int captionSize: 11
    readonly property int smallTextSize: 12
    readonly property int compactTextSize: 13
    readonly property int textSize: 14
    readonly property int rowTitleSize: 15
    readonly property int dialogHeadingSize: 22
    readonly property int dialogTitleSize: 24
    readonly property real headingLetterSpacing: 0.8

    // Corner radii.
    readonly property int tinyRadius: 2
    readonly property int smallRadius: 4
    readonly property int entryRadius: 6
    readonly property int fieldRadius: 8
    readonly property int buttonRadius: 12
    // The ring around the control that has keyboard focus: its width and its gap to the control.
    readonly property int focusRingWidth: 3
    readonly property int focusRingGap: 2
    readonly property int dialogRadius: 28

    // Icons, and the smallest boxes of icon buttons.
    readonly property int smallIconSize: 16
    readonly property int mediumIconSize: 18
    readonly property int largeIconSize: 22
    readonly property int iconSize: 24
    readonly property int rowIconSize: 28
    readonly property int tinyButtonSize: 24
    readonly property int compactButtonSize: 32
    readonly property int buttonSize: 40

    // Lines.
    readonly property real hairline: 0.5
    readonly property int divider: 1
    readonly property int rowBarWidth: 4
    readonly property int sidebarDividerWidth: 6
    readonly property int statusDotSize: 8
    readonly property int scrollHandleWidth: 8
    readonly property int scrollHandleMinimumLength: 40

    // Fixed heights of the screen's bars and controls.
    readonly property int headerHeight: 52
    readonly property int searchFieldHeight: 36
    readonly property int searchStripHeight: 36
    readonly property int inputRowHeight: 60
    readonly property int inputFieldHeight: 40
    readonly property int addButtonSize: 44
    readonly property int bannerHeight: 44
    // The strip that tells of paid messages not stored yet: at least this high, more for a second line.
    readonly property int storageStripMinimumHeight: 36
    readonly property int footerLineHeight: 24
    readonly property int footerTotalsLineHeight: 18
    readonly property int rowMinimumHeight: 72
    readonly property int minimumButtonWidth: 64
    // The header's match count ("999 matches" fits).
    readonly property int matchCountWidth: 84

    // Widths of the dialogs and the notice.
    readonly property int dialogWidth: 480
    readonly property int aboutDialogWidth: 520
    readonly property int splashWidth: 520
    readonly property int mentionPanelWidth: 540
    readonly property int preferencesDialogWidth: 520
    // The Preferences' amount and port fields and the currency choice.
    readonly property int amountFieldWidth: 96
    readonly property int currencyBoxWidth: 112
    readonly property int noticeMaximumWidth: 560
    readonly property int noticeWindowMargin: 80
    readonly property int noticeMargin: 24
    // The smallest height of the window that reports a failed start-up or unsaved messages.
    readonly property int problemWindowMinimumHeight: 220
    readonly property int noticeVerticalPadding: 14

    // Times, in milliseconds.
    readonly property int toolTipDelay: 500
    readonly property int fadeDuration: 150
    // A new row sliding into view while the list follows the chat.
    readonly property int followDuration: 150
}
