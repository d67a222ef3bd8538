#pragma once
// Opening a drop-down list with a click anywhere in its box.

class QComboBox;

namespace quelvar {

/// Makes a left click anywhere on `combo` focus it and open its list (by a synthesised
/// Alt+Down), consuming the click so the widget's own click handling does not run.
void install_click_to_open(QComboBox* combo);

}  // namespace quelvar
