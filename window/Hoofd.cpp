#include "window/Hoofd.h"

#include "data/CallState.h"
#include "data/ControlRecords.h"
#include "data/DataModule.h"
#include "data/Store.h"
#include "data/Totals.h"
#include "furniture/StatusBars.h"
#include "furniture/ToolBarTitle.h"
#include "host/HostSettings.h"
#include "platform/db/Errors.h"
#include "platform/db/Session.h"
#include "platform/os/System.h"
#include "platform/os/Window.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MenuPainter.h"
#include "resources/Resources.h"
#include "ui_Hoofd.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QPalette>
#include <limits>

using platform::ui::MsgButton;
using platform::ui::MsgType;

namespace {

// The window that installed the application's error hook; the hook must not outlive it.
const TFrm_Hoofd* hookOwner = nullptr;

// The layout names the classic faces. Where they are missing, close relatives stand in, so the
// metrics stay near what the layout was designed for: the condensed cut comes closest to the
// widths of the classic sans serif, whose texts fill their labels at design size.
void registerFontSubstitutes() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    const QStringList families = QFontDatabase::families();
    if (!families.contains(QStringLiteral("MS Sans Serif"))) {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("DejaVu Sans Condensed"),
                                    QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    }
    if (!families.contains(QStringLiteral("Courier New"))) {
        QFont::insertSubstitutions(
            QStringLiteral("Courier New"),
            {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
    }
}

void fillBackground(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QIcon resourceIcon(const char* path) {
    return QFile::exists(QString::fromLatin1(path)) ? QIcon(QString::fromLatin1(path)) : QIcon();
}

} // namespace

TFrm_Hoofd::TFrm_Hoofd(QWidget* parent)
    : Form(parent)
    , ui_(std::make_unique<Ui::Hoofd>()) {
    registerFontSubstitutes();
    ui_->setupUi(this);
    setObjectName(QStringLiteral("Frm_Hoofd"));
    fillBackground(this, QColor(0xC0, 0xC0, 0xC0));

    ToolBar = ui_->ToolBar;
    SpeedButton1 = ui_->SpeedButton1;
    SpeedButton2 = ui_->SpeedButton2;
    SpeedButton3 = ui_->SpeedButton3;
    PageControl1 = ui_->PageControl1;
    TabSheet_Monument = ui_->TabSheet_Monument;
    TabSheet_Aandeel = ui_->TabSheet_Aandeel;
    TabSheet_Overzicht = ui_->TabSheet_Overzicht;
    DBGrid_Monumenten = ui_->DBGrid_Monumenten;
    MemoMonumenten = ui_->MemoMonumenten;
    StatusBar_Monumenten = ui_->StatusBar_Monumenten;
    ProgressBar_Monumenten = ui_->ProgressBar_Monumenten;
    Panel_Aandeel = ui_->Panel_Aandeel;
    Label3 = ui_->Label3;
    DBEdit4 = ui_->DBEdit4;
    StatusBar_Aandeel = ui_->StatusBar_Aandeel;
    Panel_Info = ui_->Panel_Info;
    Panel_Overzicht = ui_->Panel_Overzicht;
    Label4 = ui_->Label4;
    Label5 = ui_->Label5;
    DBEdit1 = ui_->DBEdit1;
    DBEdit2 = ui_->DBEdit2;
    RichEdit1 = ui_->RichEdit1;
    StatusBar_Overzicht = ui_->StatusBar_Overzicht;
    ProgressBar1 = ui_->ProgressBar1;
    MainMenu1 = ui_->MainMenu1;
    Aangifte1 = ui_->Aangifte1;
    Nieuw1 = ui_->Nieuw1;
    Afsluiten1 = ui_->Afsluiten1;
    Help1 = ui_->Help1;

    // The shortcuts belong to the window as a whole, not only to an open menu.
    addAction(Nieuw1);
    addAction(Afsluiten1);
    for (QAction* action : {Nieuw1, Afsluiten1, Help1}) {
        action->setShortcutContext(Qt::WindowShortcut);
    }

    SpeedButton1->setIcon(resourceIcon(resources::kGlyphEuro));
    SpeedButton2->setIcon(resourceIcon(resources::kGlyphWasteBin));
    SpeedButton3->setIcon(resourceIcon(resources::kGlyphCalculator));
    ToolBar->setBarColor(QColor(ToolbarColor));

    for (platform::ui::StatusBar* bar : {StatusBar_Monumenten, StatusBar_Aandeel}) {
        bar->setPanels({{QString(), 100, platform::ui::StatusBar::PanelStyle::Text},
                        {QString(), 200, platform::ui::StatusBar::PanelStyle::OwnerDraw},
                        {QString(), 100, platform::ui::StatusBar::PanelStyle::OwnerDraw},
                        {QString(), 50, platform::ui::StatusBar::PanelStyle::OwnerDraw}});
    }
    StatusBar_Overzicht->setPanels(
        {{QString(), 50, platform::ui::StatusBar::PanelStyle::Text},
         {QString(), 50, platform::ui::StatusBar::PanelStyle::OwnerDraw},
         {QString(), 50, platform::ui::StatusBar::PanelStyle::OwnerDraw},
         {QString(), 50, platform::ui::StatusBar::PanelStyle::OwnerDraw}});

    fillBackground(Panel_Aandeel, QColor(0x00, 0x6A, 0x9D));
    fillBackground(Panel_Overzicht, QColor(0x00, 0x6A, 0x9D));
    fillBackground(Panel_Info, QColor(0xFF, 0x00, 0x00));
    for (platform::ui::DBEdit* total : {DBEdit1, DBEdit2}) {
        total->setBorderless(true);
        total->setAutoSelect(false);
        total->setColors(QColor(0x00, 0x6A, 0x9D), QColor(0xFF, 0xFF, 0x00));
    }
    DBEdit4->setColors(Qt::white, Qt::black);

    setUpExpenseGrid();
    if (DataModule1 != nullptr) {
        DBGrid_Monumenten->setDataSource(&DataModule1->DtSrc_Pga_Monumenten);
        DBEdit4->setDataSource(&DataModule1->DtSrc_MonumentenAlg);
        DBEdit4->setDataField(QStringLiteral("AANDEELPARTNER"));
        DBEdit1->setDataSource(&DataModule1->DtSrc_Totalen);
        DBEdit1->setDataField(QStringLiteral("MONUM_CAT1"));
        DBEdit2->setDataSource(&DataModule1->DtSrc_Totalen);
        DBEdit2->setDataField(QStringLiteral("MONUM_CAT2"));
    }

    wireHandlers();

    // The design: a client area of 632 x 418 under the menu bar, on a 1024 x 768 screen.
    resize(632, 418 + MainMenu1->height());
    setDesignClientSize(size());
    GTDBForm1 = resizer();
    GTDBForm1->excludeGeometry(MainMenu1);
    GTDBForm1->excludeGeometry(ToolBar);
    GTDBForm1->excludeGeometry(PageControl1);
    for (QWidget* bar : {StatusBar_Monumenten, StatusBar_Aandeel, StatusBar_Overzicht}) {
        GTDBForm1->excludeGeometry(bar);
    }
}

TFrm_Hoofd::~TFrm_Hoofd() {
    if (hookOwner == this) {
        platform::ui::Application::instance().clearErrorHook();
        hookOwner = nullptr;
    }
}

void TFrm_Hoofd::wireHandlers() {
    using platform::ui::guarded;
    onCreate = [this] {
        FormCreate();
    };
    onShow = [this] {
        FormShow();
    };
    onActivate = [this] {
        GTDBForm1GTOnActivate();
    };
    onResize = [this] {
        dockBars();
        GTDBForm1GTOnResize();
    };
    // Not guarded here: the form turns an exception in these into a kept-open window.
    onClose = [this] {
        FormClose();
    };
    onSystemCommand = [this](SystemCommand command) {
        WMSysCommand(command);
    };
    onKeyDown = [this](int key, Qt::KeyboardModifiers shift) {
        FormKeyDown(key, shift);
    };
    onKeyPress = [this](QChar& key) {
        GTDBForm1GTOnKeyPress(key);
    };

    DBGrid_Monumenten->onDrawColumnCell = [this](const QRect& rect, int dataColumn,
                                                 platform::ui::DBGrid::Column& column,
                                                 const platform::ui::DBGrid::DrawState& state,
                                                 platform::ui::DBGrid::CellCanvas& canvas) {
        DBGrid_MonumentenDrawColumnCell(rect, dataColumn, column, state, canvas);
    };
    DBGrid_Monumenten->onKeyPress = [this](QChar& key) {
        DBGrid_MonumentenKeyPress(key);
    };
    DBGrid_Monumenten->onKeyDown = [this](int key, Qt::KeyboardModifiers shift) {
        DBGrid_MonumentenKeyDown(key, shift);
    };
    DBGrid_Monumenten->onEnter = [this] {
        DBGrid_MonumentenEnter();
    };
    DBGrid_Monumenten->onExit = [this] {
        DBGrid_MonumentenExit();
    };
    MemoMonumenten->onEnter = [this] {
        guarded([this] { MemoMonumentenEnter(); });
    };

    // The page control vetoes the change itself when this throws.
    PageControl1->onChanging = [this](bool& allowChange) {
        PageControl1Changing(allowChange);
    };
    PageControl1->onChange = [this] {
        PageControl1Change();
    };
    DBEdit4->onEnter = [this] {
        DBEdit4Enter();
    };
    DBEdit4->onExit = [this] {
        DBEdit4Exit();
    };
    DBEdit4->onKeyPress = [this](QChar& key) {
        DBEdit4KeyPress(key);
    };
    RichEdit1->onEnter = [this] {
        guarded([this] { RichEdit1Enter(); });
    };

    auto expenseBarPaint = [this](platform::ui::StatusBar& bar, int panel, const QRect& rect,
                                  platform::ui::StatusBar::Canvas& canvas) {
        StatusBar_MonumentenDrawPanel(bar, panel, rect, canvas);
    };
    StatusBar_Monumenten->onDrawPanel = expenseBarPaint;
    StatusBar_Aandeel->onDrawPanel = expenseBarPaint;
    StatusBar_Overzicht->onDrawPanel = [this](platform::ui::StatusBar& bar, int panel,
                                              const QRect& rect,
                                              platform::ui::StatusBar::Canvas& canvas) {
        StatusBar_OverzichtDrawPanel(bar, panel, rect, canvas);
    };

    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { guarded([this] { SpeedButton1Click(); }); });
    connect(SpeedButton2, &QToolButton::clicked, this,
            [this] { guarded([this] { SpeedButton2Click(); }); });
    connect(SpeedButton3, &QToolButton::clicked, this,
            [this] { guarded([this] { SpeedButton3Click(); }); });
    connect(Nieuw1, &QAction::triggered, this, [this] { guarded([this] { Nieuw1Click(); }); });
    connect(Afsluiten1, &QAction::triggered, this,
            [this] { guarded([this] { Afsluiten1Click(); }); });
    connect(Help1, &QAction::triggered, this, [this] { guarded([this] { Help1Click(); }); });
}

void TFrm_Hoofd::FormCreate() {
    // A Qt dialog has no scroll bars of its own to switch off: the window never scrolls.
    SetFormatSettings();
    auto& application = platform::ui::Application::instance();
    application.setUpdateFormatSettings(false);
    application.setErrorHook([this](const std::exception& error) { AppException(error); });
    hookOwner = this;

    QIcon icon = resourceIcon(resources::kIconPijl);
    application.setIcon(icon);
    setWindowIcon(icon);

    platform::db::Session::defaultSession().setNetFileDir(AliasPath(DatabaseAliasName));

    const QString key = QString::fromLatin1(WindowInfoKey);
    const QRect frame = frameGeometry();
    int left = frame.left();
    int top = frame.top();
    int width = frame.width();
    int height = frame.height();
    left = ReadRegInteger(key, QStringLiteral("Left"), 0);
    setOuterGeometry(left, top, width, height);
    top = ReadRegInteger(key, QStringLiteral("Top"), 0);
    setOuterGeometry(left, top, width, height);
    width = ReadRegInteger(key, QStringLiteral("Width"), platform::os::screenWidth());
    setOuterGeometry(left, top, width, height);
    height = ReadRegInteger(key, QStringLiteral("Height"), platform::os::screenHeight());
    setOuterGeometry(left, top, width, height);
    const std::int32_t tabHeight = ReadRegInteger(key, QStringLiteral("TabHeight"), 30);
    if (tabHeight < std::numeric_limits<std::int16_t>::min() ||
        tabHeight > std::numeric_limits<std::int16_t>::max()) {
        throw platform::ERangeError("Range check error: tab height " + std::to_string(tabHeight));
    }
    PageControl1->setTabHeight(tabHeight);

    ToolBar->setBarColor(QColor(ToolbarColor));
    platform::ui::applyMenuColors(MainMenu1, {QColor(MenuIconBackColor), QColor(MenuSelectColor),
                                              QColor(MenuCheckColor), QColor(MenuColor)});
}

void TFrm_Hoofd::openTables() {
    if (!DataModule1->OpenForClient(CallState.ClientID)) {
        platform::ui::messageDlg(QStringLiteral("Kan record niet vinden"), MsgType::Error,
                                 {MsgButton::OK}, this);
        // Linked now, every table would follow whichever client the cursor stands on, and the
        // close would write that client's deduction. Nothing of anyone is shown or written.
        closeTables();
        return;
    }
    openingComplete_ = true;
}

void TFrm_Hoofd::closeTables() {
    openingComplete_ = false;
    if (DataModule1 != nullptr) {
        DataModule1->CloseTables();
    }
}

void TFrm_Hoofd::FormShow() {
    platform::os::hideWindow(CallState.HostWindow);
    PageControl1->setActivePage(0);
    DBGrid_Monumenten->setDefaultRowHeight(20);
    try {
        if (DataModule1 == nullptr) {
            throw platform::Exception("Er is geen datamodule");
        }
        openTables();
    } catch (const std::exception& error) {
        platform::ui::messageDlg(QStringLiteral("Fout bij openen tabellen \n\r") +
                                     QString::fromUtf8(error.what()),
                                 MsgType::Error, {MsgButton::OK}, this);
        // The tables that did open are not linked to the client yet: the grid would show, and
        // take edits to, the lines of every client. Nothing of anyone is shown or written.
        closeTables();
    }
    DBGrid_Monumenten->setFocus();
}

void TFrm_Hoofd::GTDBForm1GTOnActivate() {
    QString fiscaalPartner;
    if (DataModule1 != nullptr && DataModule1->Tbl_Belastingplichtige.active() &&
        !DataModule1->Tbl_Belastingplichtige.isEmpty()) {
        fiscaalPartner =
            QString::fromStdString(DataModule1->Tbl_BelastingplichtigeFISCAAL_PARTNER.asString());
    }
    ShowTitleBanner(ToolBar, fiscaalPartner);
}

void TFrm_Hoofd::FormKeyDown(int key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_F1) {
        ShowHelp();
    }
    if (key == Qt::Key_Up) {
        postFocusPrevious();
    }
    if (key == Qt::Key_PageDown) {
        PageControl1->selectNextPage(true);
    }
    if (key == Qt::Key_PageUp) {
        PageControl1->selectNextPage(false);
    }
    // Ctrl+Delete is the grid's own deletion, with its own question: answering both would
    // delete two lines for one key.
    if (key == Qt::Key_Delete && !shift.testFlag(Qt::ControlModifier) &&
        PageControl1->activePageIndex() == 0) {
        if (platform::ui::messageDlg(QStringLiteral("Regel verwijderen ?"), MsgType::Confirmation,
                                     {MsgButton::OK, MsgButton::Cancel}, this) == MsgButton::OK) {
            DBGrid_Monumenten->setFocus();
            if (DataModule1 != nullptr) {
                DeleteCurrentRecord(DataModule1->Tbl_Pga_Monumenten);
            }
        }
    }
}

void TFrm_Hoofd::GTDBForm1GTOnKeyPress(QChar& key) {
    if (key != QChar(u'\r')) {
        return;
    }
    QWidget* focused = QApplication::focusWidget();
    auto* grid = qobject_cast<platform::ui::DBGrid*>(focused);
    // The grid's editor is part of the grid: Enter there moves on in the grid too.
    if (grid == nullptr && focused != nullptr && DBGrid_Monumenten->isAncestorOf(focused)) {
        grid = DBGrid_Monumenten;
    }
    if (grid != nullptr) {
        if (grid->selectedIndex() >= grid->columnCount() - 1) {
            platform::db::Table* table = grid->dataSet();
            if (table != nullptr && table->active()) {
                table->append();
            }
        } else {
            grid->setSelectedIndex(grid->selectedIndex() + 1);
        }
        return;
    }
    key = QChar();
    focusNextControl();
}

QWidget* TFrm_Hoofd::activeControl() const {
    QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && DBGrid_Monumenten->isAncestorOf(focused)) {
        return DBGrid_Monumenten;
    }
    return focused;
}

void TFrm_Hoofd::Afsluiten1Click() {
    if (openingComplete_) {
        NoEmptyRecord(DBGrid_Monumenten);
        PostPendingEdits();
        RecalcForActiveControl(activeControl());
    }
    close();
}

void TFrm_Hoofd::WMSysCommand(platform::ui::Form::SystemCommand /*command*/) {
    if (openingComplete_) {
        NoEmptyRecord(DBGrid_Monumenten);
        RecalcForActiveControl(activeControl());
    }
}

void TFrm_Hoofd::FormClose() {
    if (openingComplete_) {
        // Sums left stale by a line still being typed are brought up to date before they are
        // handed to the host.
        if (!CallState.TotalsCurrent) {
            CommitPendingLine(DBGrid_Monumenten);
            SQL_monumenten();
        }
        CommitDeduction();
        PostPendingEdits();
    }
    closeTables();
    platform::os::restoreWindow(CallState.HostWindow);
}

platform::ui::DBGrid* TFrm_Hoofd::expenseGrid() {
    return DBGrid_Monumenten;
}

void TFrm_Hoofd::showExpenseState(platform::db::Table& lines) {
    ShowDataSetState(StatusBar_Monumenten, lines);
}

void TFrm_Hoofd::showShareState(platform::db::Table& share) {
    ShowDataSetState(StatusBar_Aandeel, share);
}

platform::ui::ProgressBar* TFrm_Hoofd::recalcProgress() {
    return ProgressBar_Monumenten;
}

QWidget* TFrm_Hoofd::messageOwner() {
    return this;
}

void TFrm_Hoofd::Help1Click() {
    ShowHelp();
}

void TFrm_Hoofd::AppException(const std::exception& error) {
    if (!RecoverInputError(Frm_Hoofd.data(), error)) {
        platform::ui::Application::instance().showException(error);
    }
}
