#pragma once

class QWidget;

namespace platform::db {
class Table;
}
namespace platform::ui {
class DBGrid;
class ProgressBar;
} // namespace platform::ui

// What the data container needs of the window it serves: the expense grid (a new line starts in
// its first column), the state text of the expense and share pages, the progress bar of the
// recalculation and the owner of its message boxes. The main window implements it; the data
// container reaches it through Frm_Hoofd, so the call path shows in the types rather than in
// widget names.
class DataWindow {
public:
    DataWindow() = default;
    virtual ~DataWindow() = default;
    DataWindow(const DataWindow&) = delete;
    DataWindow& operator=(const DataWindow&) = delete;

    // The grid of the expense lines; null while the window has none.
    virtual platform::ui::DBGrid* expenseGrid() = 0;
    // Shows the state of the expense lines, or of the share record, on the page that edits them.
    virtual void showExpenseState(platform::db::Table& lines) = 0;
    virtual void showShareState(platform::db::Table& share) = 0;
    // The bar that follows the category statements; null while the window has none.
    virtual platform::ui::ProgressBar* recalcProgress() = 0;
    // The window that owns the data container's message boxes.
    virtual QWidget* messageOwner() = 0;
};

// The window that Frm_Hoofd names, seen as the data container's window; null when there is none
// or it serves no data. The data rules then run without touching the screen.
DataWindow* ServedWindow();
