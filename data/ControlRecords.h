#pragma once

#include <exception>
#include <string>

class QWidget;

namespace platform::ui {
class DBGrid;
class Form;
} // namespace platform::ui

// Operations on the record behind a data control of the window.

// Drops the pending line of a data grid when every field that the grid shows is empty. Any error
// is reported ("Fout in NoEmptyRecord\n") and then ends the caller's work with a silent abort.
// Other controls are left alone.
void NoEmptyRecord(QWidget* control);

// Commits the record behind a data grid, data edit or data lookup box (exactly those classes): a
// pending record is posted when something changed in it and cancelled when not, the table is
// saved and re-read, and dataSetName is set to the table's component name.
// A record that is not pending is left as it is: nothing is written for it. Errors are reported
// ("Fout: \n") and end the operation normally. For any other control nothing happens.
void PostActiveControl(QWidget* control, bool post, std::string& dataSetName);

// Writes the grid's open cell into its line and stores the line when it changed (cancels it when
// it did not), so that a recalculation sees what the user typed. A refused line stays pending and
// the error travels on.
void CommitPendingLine(platform::ui::DBGrid* grid);

// Treats an error that reached the window's error hook in place, without a message, when it is an
// input error in the focused data control: the control's value is emptied and its editor turns
// red. Returns true when it did; false when the hook is to show the error.
bool RecoverInputError(platform::ui::Form* window, const std::exception& error);
