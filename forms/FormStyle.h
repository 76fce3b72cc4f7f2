#pragma once
// What both windows share: the fixed client size, the button-face
// background and the 12-pixel Japanese UI font.

class QWidget;

namespace FormStyle {

// The face the windows ask for. Where it is missing, proportional Japanese
// faces are substituted so every caption renders in one face.
inline constexpr char16_t kFontFamily[] = u"ＭＳ Ｐゴシック";

// Font, background and a fixed client size of the widget's current size.
void Apply(QWidget* form);

} // namespace FormStyle
