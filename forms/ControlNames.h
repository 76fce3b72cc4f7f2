#pragma once
// What screen readers read for the main window's controls. The visible
// captions stay as they are; names and descriptions say what a control is
// and which list it acts on (texts in Texts.h).

class TForm1;

namespace ControlNames {

// Names every list, the two selectors and every button of the window.
void Apply(TForm1* form);

} // namespace ControlNames
