import QtQuick
import Zellmark

// A tonal button as Material 3 draws it: the filled button in the secondary container's colours, for an
// action that matters less than the filled one beside it.
FilledButton {
    fillColor: ThemeColors.secondaryContainer
    textColor: ThemeColors.onSecondaryContainer
}
