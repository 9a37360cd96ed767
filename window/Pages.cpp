// The page control and its share and overview pages, the status bars, the toolbar buttons and
// the layout that follows every change of size.

#include "data/ControlRecords.h"
#include "data/DataModule.h"
#include "data/Store.h"
#include "data/Totals.h"
#include "furniture/Calculator.h"
#include "furniture/LabelHeights.h"
#include "furniture/StatusBars.h"
#include "furniture/ToolBarTitle.h"
#include "platform/db/Errors.h"
#include "window/Hoofd.h"
#include "window/Layout.h"

void TFrm_Hoofd::PageControl1Changing(bool& allowChange) {
    allowChange = true;
    if (!openingComplete_) {
        return;
    }
    try {
        NoEmptyRecord(DBGrid_Monumenten);
    } catch (const platform::EAbort&) {
        // NoEmptyRecord has said what went wrong; the change itself goes ahead.
        return;
    }
    if (PageControl1->activePageIndex() == 1) {
        // The share typed is stored before the page goes: a refused value keeps the user in the
        // edit to put it right, reported once, instead of leaving it behind on a hidden page.
        try {
            DBEdit4->updateData();
        } catch (...) {
            allowChange = false;
            throw;
        }
    }
    if (PageControl1->activePageIndex() == 0) {
        // A line still being typed counts in the sums the other pages show.
        try {
            CommitPendingLine(DBGrid_Monumenten);
        } catch (...) {
            // The line was refused: the user stays with it to put it right.
            allowChange = false;
            throw;
        }
        SQL_monumenten();
    }
}

void TFrm_Hoofd::PageControl1Change() {
    if (openingComplete_) {
        PostPendingEdits();
    }
    switch (PageControl1->activePageIndex()) {
    case 0: {
        setWindowTitle(QStringLiteral("Dadudazeru"));
        DBGrid_Monumenten->setFocus();
        platform::db::Table* lines = DBGrid_Monumenten->dataSet();
        if (lines != nullptr && lines->active()) {
            lines->last();
        }
        break;
    }
    case 1:
        setWindowTitle(QStringLiteral("Dadudazeru algemeen"));
        DBEdit4->setFocus();
        break;
    case 2:
        setWindowTitle(QStringLiteral("Dadudazeru Overzicht"));
        PageControl1->setFocus();
        for (platform::ui::DBEdit* total : {DBEdit1, DBEdit2}) {
            if (total->text().isEmpty()) {
                total->showText(QStringLiteral("0"));
            }
        }
        break;
    default:
        break;
    }
}

void TFrm_Hoofd::DBEdit4Enter() {
    DBEdit4->setColors(QColor(0x00, 0x80, 0xC0), Qt::white);
}

void TFrm_Hoofd::DBEdit4Exit() {
    DBEdit4->setColors(Qt::white, Qt::black);
}

void TFrm_Hoofd::DBEdit4KeyPress(QChar& key) {
    if (key == QChar(u'E') || key == QChar(u'e')) {
        key = QChar();
        return;
    }
    static const QString passing = QStringLiteral("\b%',-.0123456789");
    if (!passing.contains(key)) {
        key = QChar();
    }
}

void TFrm_Hoofd::RichEdit1Enter() {
    PageControl1->setFocus();
}

void TFrm_Hoofd::StatusBar_MonumentenDrawPanel(platform::ui::StatusBar& bar, int panel,
                                               const QRect& rect,
                                               platform::ui::StatusBar::Canvas& canvas) {
    // Without a client (closed tables) the name and role panels stay blank.
    if (DataModule1 != nullptr && DataModule1->Tbl_Belastingplichtige.active()) {
        DrawClientPanels(&bar, panel, rect, canvas,
                         DataModule1->Tbl_BelastingplichtigeCORRESP_NAAM);
    }
    PlaceProgressBar(ProgressBar_Monumenten, StatusBar_Monumenten, &bar, panel, rect);
}

void TFrm_Hoofd::StatusBar_OverzichtDrawPanel(platform::ui::StatusBar& bar, int panel,
                                              const QRect& rect,
                                              platform::ui::StatusBar::Canvas& canvas) {
    if (DataModule1 != nullptr && DataModule1->Tbl_Belastingplichtige.active()) {
        DrawClientPanels(StatusBar_Overzicht, panel, rect, canvas,
                         DataModule1->Tbl_BelastingplichtigeCORRESP_NAAM);
    }
    PlaceProgressBar(ProgressBar1, StatusBar_Overzicht, &bar, panel, rect);
}

void TFrm_Hoofd::SpeedButton1Click() {
    LaunchCalculator(QStringLiteral("EuroCalc"));
}

void TFrm_Hoofd::SpeedButton2Click() {
    if (DataModule1 == nullptr) {
        return;
    }
    // No confirmation here, unlike the Delete key.
    if (PageControl1->activePageIndex() == 0) {
        DeleteCurrentRecord(DataModule1->Tbl_Pga_Monumenten);
    }
    if (PageControl1->activePageIndex() == 1) {
        DeleteCurrentRecord(DataModule1->Tbl_Pga_MonumentenAlg);
    }
}

void TFrm_Hoofd::SpeedButton3Click() {
    LaunchCalculator(QStringLiteral("Calculator"));
}

void TFrm_Hoofd::dockBars() {
    const int menuHeight = MainMenu1->sizeHint().height();
    MainMenu1->setGeometry(0, 0, width(), menuHeight);
    // The toolbar keeps its own height right under the menu; the page control takes the rest.
    const int toolBarHeight = ToolBar->sizeHint().height();
    ToolBar->setGeometry(0, menuHeight, width(), toolBarHeight);
    // The title is painted with the bar here, so it stays: it keeps to the bar's right end.
    PlaceToolBarTitle(ToolBar);
    PageControl1->setGeometry(0, menuHeight + toolBarHeight, width(),
                              std::max(0, height() - menuHeight - toolBarHeight));
    // The page stack sizes only the page on screen. The others would keep the size they had
    // when last shown, and the bars and panels placed on them below would follow that.
    if (const QWidget* stack = PageControl1->currentWidget() != nullptr
                                   ? PageControl1->currentWidget()->parentWidget()
                                   : nullptr) {
        for (int i = 0; i < PageControl1->count(); ++i) {
            PageControl1->widget(i)->setGeometry(stack->contentsRect());
        }
    }
    const double scale = GTDBForm1 != nullptr ? GTDBForm1->scaleY() : 1.0;
    const int barHeight = std::max(1, static_cast<int>(21 * scale + 0.5));
    for (platform::ui::StatusBar* bar :
         {StatusBar_Monumenten, StatusBar_Aandeel, StatusBar_Overzicht}) {
        const QWidget* page = bar->parentWidget();
        bar->setGeometry(0, page->height() - barHeight, page->width(), barHeight);
    }
    // The overview panel's height leaves room for exactly the information strip above it, so
    // it starts where the strip's height ends; scaled on its own, it could overlap the bar.
    Panel_Overzicht->move(Panel_Overzicht->x(), Panel_Info->height());
}

void TFrm_Hoofd::GTDBForm1GTOnResize() {
    SnapLabelHeights(this);
    LayoutGrid(DBGrid_Monumenten);
    SetStatusPanelWidths(this, StatusBar_Monumenten);
    SetStatusPanelWidths(this, StatusBar_Aandeel);
    SetStatusPanelWidths(this, StatusBar_Overzicht);
    PageControl1->setTabFixedWidth(TabWidthFor(outerWidth()));
    Panel_Overzicht->resize(Panel_Overzicht->width(),
                            OverviewPanelHeight(TabSheet_Overzicht->height(), Panel_Info->height(),
                                                StatusBar_Overzicht->height()));
    Panel_Aandeel->resize(Panel_Aandeel->width(), SharePanelHeight(TabSheet_Aandeel->height(),
                                                                   StatusBar_Aandeel->height()));
}
