#pragma once

#include "data/DataWindow.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Form.h"
#include "platform/ui/StatusBar.h"

#include <QChar>
#include <QRect>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

class QToolButton;

namespace Ui {
class Hoofd;
}

namespace platform::ui {
class DBEdit;
class ProgressBar;
class RichEdit;
} // namespace platform::ui

// The module's window, "Uitgaven voor monumentenpanden": the expense grid, the partner's share
// and the overview on three pages, a toolbar and a menu. Its composition is window/Hoofd.ui, whose
// objectNames are the component names that the host simulator and the tests find; its behaviour
// lives in the handlers below, named after component and event. It is the data container's
// window (DataWindow), reached by everything outside it through Frm_Hoofd.
class TFrm_Hoofd : public platform::ui::Form, public DataWindow {
    Q_OBJECT
public:
    explicit TFrm_Hoofd(QWidget* parent = nullptr);
    ~TFrm_Hoofd() override;

    // Lifecycle, keys and commands (Hoofd.cpp).
    void FormCreate();
    void FormShow();
    void GTDBForm1GTOnActivate();
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void GTDBForm1GTOnKeyPress(QChar& key);
    void Afsluiten1Click();
    // The client's print report in a preview, once what the user sees is stored (Printing.cpp).
    void Afdrukken1Click();
    void WMSysCommand(platform::ui::Form::SystemCommand command);
    void FormClose();
    void Help1Click();
    void AppException(const std::exception& error);

    // The layout after every change of size (Layout.cpp).
    void GTDBForm1GTOnResize();

    // The expense grid and its memo (ExpenseGrid.cpp).
    void DBGrid_MonumentenDrawColumnCell(const QRect& rect, int dataColumn,
                                         platform::ui::DBGrid::Column& column,
                                         const platform::ui::DBGrid::DrawState& state,
                                         platform::ui::DBGrid::CellCanvas& canvas);
    void DBGrid_MonumentenKeyPress(QChar& key);
    void DBGrid_MonumentenKeyDown(int key, Qt::KeyboardModifiers shift);
    void DBGrid_MonumentenEnter();
    void DBGrid_MonumentenExit();
    void MemoMonumentenEnter();
    void Nieuw1Click();

    // The pages, their status bars and the toolbar's buttons (Pages.cpp).
    void PageControl1Changing(bool& allowChange);
    void PageControl1Change();
    void DBEdit4Enter();
    void DBEdit4Exit();
    void DBEdit4KeyPress(QChar& key);
    void RichEdit1Enter();
    void StatusBar_MonumentenDrawPanel(platform::ui::StatusBar& bar, int panel, const QRect& rect,
                                       platform::ui::StatusBar::Canvas& canvas);
    void StatusBar_OverzichtDrawPanel(platform::ui::StatusBar& bar, int panel, const QRect& rect,
                                      platform::ui::StatusBar::Canvas& canvas);
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();

    // True from a complete opening (every table open and linked to the client) until the tables
    // are closed again. Without it, closing writes nothing and the data steps of the commands
    // are skipped, so a window whose opening failed can still be closed.
    bool openingComplete() const { return openingComplete_; }

private:
    // What the data container asks of the window.
    platform::ui::DBGrid* expenseGrid() override;
    void showExpenseState(platform::db::Table& lines) override;
    void showShareState(platform::db::Table& share) override;
    platform::ui::ProgressBar* recalcProgress() override;
    QWidget* messageOwner() override;

    // The numbered controls of the form, by their role.
    QToolButton* euroCalculatorButton() const;           // SpeedButton1
    QToolButton* deleteButton() const;                   // SpeedButton2
    QToolButton* calculatorButton() const;               // SpeedButton3
    platform::ui::DBEdit* shareEdit() const;             // DBEdit4, the partner's share
    platform::ui::DBEdit* cat1Total() const;             // DBEdit1, MONUM_CAT1 on the overview
    platform::ui::DBEdit* cat2Total() const;             // DBEdit2, MONUM_CAT2 on the overview
    platform::ui::RichEdit* overviewNote() const;        // RichEdit1
    platform::ui::ProgressBar* overviewProgress() const; // ProgressBar1
    platform::ui::FormResizer* GTDBForm1() const;        // the form's own resizer

    // Construction (Hoofd.cpp): bars, colours, data bindings, handlers, the resizer.
    void setUpFurniture();
    void applyDesignFonts();
    void applyPalette();
    void bindData();
    void wireHandlers();
    void setUpResizer();
    // Column set-up, fonts and colours of the expense grid and its memo (ExpenseGrid.cpp).
    void setUpExpenseGrid();
    void rebuildMemo();
    // Writes the input of the page on screen into its table, as leaving the page does: the share
    // typed on the share page, the line being typed on the expense page. A refused value throws,
    // and the user stays with it.
    void storeActivePageInput();
    // F1 and "Help": the host's help file, or a message naming it when it is not there.
    void showHelpFile();
    // The control that the close commands hand on: the grid when the focus is in its editor.
    QWidget* activeControl() const;
    void openTables();
    void closeTables();
    // Stores, at close, what is pending and hands the deduction over. When a write fails the user
    // is told why and chooses between trying again and closing without storing (every pending
    // record dropped). Returns false when the user goes back to the window instead.
    bool storeAtClose();
    // Docks the menu bar, the toolbar and the page control, and each status bar at the bottom of
    // its page; the proportional resizer leaves those to the window (Layout.cpp).
    void dockBars();
    // Puts the overview's totals on the line of their labels.
    void levelOverviewTotals();

    std::unique_ptr<Ui::Hoofd> ui_;
    bool openingComplete_ = false;
    // What the memo shows now: the cursor's column and the two thresholds as written there.
    struct MemoSource {
        int column = -1;
        QString cat1;
        QString cat2;
        bool operator==(const MemoSource&) const = default;
    };
    std::optional<MemoSource> memoSource_;
};
