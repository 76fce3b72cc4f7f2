#pragma once
// What both windows share: the fixed client size, the button-face
// background and the 12-pixel Japanese UI font.

class QWidget;

namespace FormStyle {

// The face the windows ask for. Where it is missing, proportional Japanese
// faces are substituted so every caption renders in one face.
inline constexpr char16_t kFontFamily[] = u"ＭＳ Ｐゴシック";

// The font and the background. Called on a window before its widgets are
// created, they are created with the font: none of them is measured and laid
// out once in Qt's default font and again in this one, and the default font
// is never loaded.
void SetFace(QWidget* form);

// Fixes the client size at the widget's current size (the one its .ui
// file gives).
void FixClientSize(QWidget* form);

// Starts reading the system's font configuration in the background (where
// fontconfig is used): about a fifth of the start-up's work, done beside the
// application's and the window's set-up instead of before the first text.
// SetFace waits for it. Call it once, first thing in main.
void PrepareFonts();

} // namespace FormStyle
