#pragma once

#include "data/DataWindow.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Form.h"
#include "platform/ui/FormResizer.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/ToolBar.h"

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <exception>
#include <memory>

namespace Ui {
class Hoofd;
}

// The module's window, "Uitgaven voor monumentenpanden": the expense grid, the partner's share
// and the overview on three pages, a toolbar and a menu. Its layout is window/Hoofd.ui; its
// behaviour lives in the handlers below, named after component and event.
class TFrm_Hoofd : public platform::ui::Form, public DataWindow {
    Q_OBJECT
public:
    explicit TFrm_Hoofd(QWidget* parent = nullptr);
    ~TFrm_Hoofd() override;

    // Components (owned by the window through Qt's parent ownership).
    platform::ui::ToolBar* ToolBar = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    platform::ui::PageControl* PageControl1 = nullptr;
    QWidget* TabSheet_Monument = nullptr;
    QWidget* TabSheet_Aandeel = nullptr;
    QWidget* TabSheet_Overzicht = nullptr;
    platform::ui::DBGrid* DBGrid_Monumenten = nullptr;
    platform::ui::Memo* MemoMonumenten = nullptr;
    platform::ui::StatusBar* StatusBar_Monumenten = nullptr;
    platform::ui::ProgressBar* ProgressBar_Monumenten = nullptr;
    QFrame* Panel_Aandeel = nullptr;
    platform::ui::Label* Label3 = nullptr;
    platform::ui::DBEdit* DBEdit4 = nullptr;
    platform::ui::StatusBar* StatusBar_Aandeel = nullptr;
    QLabel* Panel_Info = nullptr;
    QFrame* Panel_Overzicht = nullptr;
    platform::ui::Label* Label4 = nullptr;
    platform::ui::Label* Label5 = nullptr;
    platform::ui::DBEdit* DBEdit1 = nullptr;
    platform::ui::DBEdit* DBEdit2 = nullptr;
    platform::ui::RichEdit* RichEdit1 = nullptr;
    platform::ui::StatusBar* StatusBar_Overzicht = nullptr;
    platform::ui::ProgressBar* ProgressBar1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* Aangifte1 = nullptr;
    QAction* Nieuw1 = nullptr;
    QAction* Afsluiten1 = nullptr;
    QAction* Help1 = nullptr;
    platform::ui::FormResizer* GTDBForm1 = nullptr; // the form's own resizer

    // Lifecycle, keys and commands.
    void FormCreate();
    void FormShow();
    void GTDBForm1GTOnActivate();
    void GTDBForm1GTOnResize();
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void GTDBForm1GTOnKeyPress(QChar& key);
    void Afsluiten1Click();
    void WMSysCommand(platform::ui::Form::SystemCommand command);
    void FormClose();
    void Help1Click();
    void AppException(const std::exception& error);

    // The expense grid and its memo.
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

    // The pages.
    void PageControl1Changing(bool& allowChange);
    void PageControl1Change();
    void DBEdit4Enter();
    void DBEdit4Exit();
    void DBEdit4KeyPress(QChar& key);
    void RichEdit1Enter();

    // Status bars and toolbar.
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

    // Column set-up, fonts and colours of the expense grid and its memo (ExpenseGrid.cpp).
    void setUpExpenseGrid();
    void rebuildMemo();
    // The control that the close commands hand on: the grid when the focus is in its editor.
    QWidget* activeControl() const;
    void openTables();
    void closeTables();
    // Docks the menu bar at the top and each status bar at the bottom of its page; the
    // proportional resizer leaves those to the window.
    void dockBars();
    void wireHandlers();

    std::unique_ptr<Ui::Hoofd> ui_;
    bool openingComplete_ = false;
};
