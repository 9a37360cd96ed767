// The main window's lifecycle. The constructor composes the window from Hoofd.ui and wires every
// event to the handler named after component and event; FormCreate fixes the formats, the error
// hook, the icon and the registry placement; FormShow hides the host's window and opens the
// client's tables through the data container; the keys and the close commands work for the whole
// window; FormClose hands the deduction to the host and closes the tables. The grid's handlers
// are in ExpenseGrid.cpp, the pages' in Pages.cpp, the layout on resize in Layout.cpp.

#include "window/Hoofd.h"

#include "data/CallState.h"
#include "data/ControlRecords.h"
#include "data/DataModule.h"
#include "data/Store.h"
#include "data/Totals.h"
#include "furniture/Glyphs.h"
#include "furniture/StatusBars.h"
#include "furniture/ToolBarTitle.h"
#include "host/HostSettings.h"
#include "platform/db/Session.h"
#include "platform/errors/Errors.h"
#include "platform/os/System.h"
#include "platform/os/Window.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FormResizer.h"
#include "platform/ui/MenuPainter.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ToolBar.h"
#include "resources/Resources.h"
#include "ui_Hoofd.h"
#include "window/Layout.h"
#include "window/Palette.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QIcon>
#include <QMenuBar>
#include <QPalette>
#include <QStringList>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>

using platform::ui::MsgButton;
using platform::ui::MsgType;

namespace {

// The window that installed the application's error hook; the hook must not outlive it.
const TFrm_Hoofd* hookOwner = nullptr;

// The layout names the classic faces. Where they are missing, close relatives stand in, so the
// metrics stay near what the layout was designed for: the condensed cut comes closest to the
// widths of the classic sans serif, whose texts fill their labels at design size. Returns the
// classic name -> the installed face that stands in for it.
const QHash<QString, QString>& fontStandIns() {
    static const QHash<QString, QString> standIns = [] {
        QHash<QString, QString> found;
        const QStringList families = QFontDatabase::families();
        // A family that several foundries make is listed once per foundry, as "Name [Foundry]".
        const auto installed = [&families](const QString& family) {
            const QString qualified = family + QStringLiteral(" [");
            return std::any_of(families.begin(), families.end(), [&](const QString& listed) {
                return listed == family || listed.startsWith(qualified);
            });
        };
        const struct {
            QString classic;
            QStringList substitutes;
        } faces[] = {
            {QStringLiteral("MS Sans Serif"),
             {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans"),
              QStringLiteral("Sans Serif")}},
            {QStringLiteral("Courier New"),
             {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")}},
        };
        for (const auto& face : faces) {
            if (installed(face.classic)) {
                continue;
            }
            QFont::insertSubstitutions(face.classic, face.substitutes);
            for (const QString& substitute : face.substitutes) {
                if (installed(substitute)) {
                    found.insert(face.classic, substitute);
                    break;
                }
            }
        }
        return found;
    }();
    return standIns;
}

// "Kan record niet vinden", then on a line of its own which client it was and what to do.
QString clientNotFoundMessage(std::int32_t clientId) {
    return QStringLiteral("Kan record niet vinden\n"
                          "Klant %1 staat niet in de klantentabel: er is geen klant geopend en er "
                          "wordt niets opgeslagen. Sluit dit venster, controleer de klant in Vesk "
                          "en probeer het opnieuw.")
        .arg(clientId);
}

void fillBackground(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A panel in a colour of its own: its frame's shades follow from that colour.
void fillPanel(QWidget* panel, const QColor& color) {
    fillBackground(panel, color);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Light, color.lighter(115));
    palette.setColor(QPalette::Midlight, color.lighter(107));
    palette.setColor(QPalette::Dark, color.darker(150));
    palette.setColor(QPalette::Shadow, color.darker(300));
    panel->setPalette(palette);
}

// Runs a function each time a widget is shown, before it is painted. Owned by the widget.
class WhenShown : public QObject {
public:
    WhenShown(QWidget* widget, std::function<void()> shown)
        : QObject(widget)
        , shown_(std::move(shown)) {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Show) {
            shown_();
        }
        return false;
    }

private:
    std::function<void()> shown_;
};

} // namespace

QFont DesignFont(const QString& classicFamily, int pointSize, bool bold) {
    QFont font;
    font.setFamilies({fontStandIns().value(classicFamily, classicFamily)});
    font.setPointSize(pointSize);
    if (bold) {
        font.setBold(true);
    }
    return font;
}

TFrm_Hoofd::TFrm_Hoofd(QWidget* parent)
    : Form(parent)
    , ui_(std::make_unique<Ui::Hoofd>()) {
    // The form's face first, so that every control made below starts with it.
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8));
    ui_->setupUi(this);
    setObjectName(QStringLiteral("Frm_Hoofd"));
    // The controls hear of their fonts once they have the ones the window is shown in.
    holdFontChanges();
    applyDesignFonts();
    setUpFurniture();
    applyPalette();
    setUpExpenseGrid();
    bindData();
    wireHandlers();
    setUpResizer();
}

TFrm_Hoofd::~TFrm_Hoofd() {
    if (hookOwner == this) {
        platform::ui::Application::instance().clearErrorHook();
        hookOwner = nullptr;
    }
}

void TFrm_Hoofd::setUpFurniture() {
    // The shortcuts belong to the window as a whole, not only to an open menu.
    addAction(ui_->Nieuw1);
    addAction(ui_->Afdrukken1);
    addAction(ui_->Afsluiten1);
    for (QAction* action : {ui_->Nieuw1, ui_->Afdrukken1, ui_->Afsluiten1, ui_->Help1}) {
        action->setShortcutContext(Qt::WindowShortcut);
    }

    euroCalculatorButton()->setIcon(ResourceIcon(resources::GlyphEuro));
    deleteButton()->setIcon(ResourceIcon(resources::GlyphWasteBin));
    calculatorButton()->setIcon(ResourceIcon(resources::GlyphCalculator));
    // The glyphs have no captions: the pointer tells what they do.
    euroCalculatorButton()->setToolTip(QStringLiteral("Eurocalculator"));
    deleteButton()->setToolTip(QStringLiteral("Regel verwijderen"));
    calculatorButton()->setToolTip(QStringLiteral("Rekenmachine"));
    ui_->ToolBar->setBarColor(QColor(ToolbarColor));

    using Panel = platform::ui::StatusBar::PanelStyle;
    for (platform::ui::StatusBar* bar : {ui_->StatusBar_Monumenten, ui_->StatusBar_Aandeel}) {
        bar->setPanels({{QString(), 100, Panel::Text},
                        {QString(), 200, Panel::OwnerDraw},
                        {QString(), 100, Panel::OwnerDraw},
                        {QString(), 50, Panel::OwnerDraw}});
    }
    ui_->StatusBar_Overzicht->setPanels({{QString(), 50, Panel::Text},
                                         {QString(), 50, Panel::OwnerDraw},
                                         {QString(), 50, Panel::OwnerDraw},
                                         {QString(), 50, Panel::OwnerDraw}});
}

void TFrm_Hoofd::applyDesignFonts() {
    // The controls in the classic sans serif, bold; the overview's totals in the classic
    // monospaced face, bold, at 11 points.
    const QFont controls = DesignFont(QStringLiteral("MS Sans Serif"), 8, true);
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui_->PageControl1, ui_->DBGrid_Monumenten, ui_->MemoMonumenten,
             ui_->StatusBar_Monumenten, ui_->Label3, ui_->DBEdit4, ui_->StatusBar_Aandeel,
             ui_->Panel_Info, ui_->Label4, ui_->Label5, ui_->RichEdit1, ui_->StatusBar_Overzicht}) {
        widget->setFont(controls);
    }
    // The totals' face is set with the resizer (setUpResizer), once the overview is shown.
}

void TFrm_Hoofd::applyPalette() {
    // Colours through palettes, drawn by the style itself: the panels fill their background, the
    // texts on them take the text roles.
    const struct {
        QWidget* widget;
        QColor background; // invalid: the panel's own
        QColor text;
    } colours[] = {
        {ui_->MemoMonumenten, palette::PanelColor, palette::PanelTextColor},
        {ui_->Label3, QColor(), palette::PanelTextColor},
        {ui_->Panel_Info, QColor(), palette::InfoTextColor},
        {ui_->Label4, QColor(), palette::PanelTextColor},
        {ui_->Label5, QColor(), palette::PanelTextColor},
        {overviewNote(), palette::PanelColor, palette::PanelTextColor},
    };
    for (const auto& entry : colours) {
        QPalette roles = entry.widget->palette();
        if (entry.background.isValid()) {
            roles.setColor(QPalette::Base, entry.background);
            roles.setColor(QPalette::Window, entry.background);
        }
        roles.setColor(QPalette::Text, entry.text);
        roles.setColor(QPalette::WindowText, entry.text);
        entry.widget->setPalette(roles);
    }
    // The memo fills its own background and its frame is drawn on it; the text area fills none.
    // At a screen scale other than 1 the frame's line and the text area leave a device pixel
    // between them, which would otherwise show the page behind the memo.
    ui_->MemoMonumenten->setAutoFillBackground(true);
    ui_->MemoMonumenten->viewport()->setAutoFillBackground(false);

    fillBackground(this, palette::WindowColor);
    fillPanel(ui_->Panel_Aandeel, palette::PanelColor);
    fillPanel(ui_->Panel_Overzicht, palette::PanelColor);
    fillPanel(ui_->Panel_Info, palette::InfoStripColor);
    for (platform::ui::DBEdit* total : {cat1Total(), cat2Total()}) {
        total->setBorderless(true);
        // At the top of the edit, as the labels beside them draw theirs: centred, the value sat
        // lower than its label, the more so the larger the window.
        total->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        total->setAutoSelect(false);
        total->setColors(palette::PanelColor, palette::TotalsTextColor);
    }
    shareEdit()->setColors(palette::EditColor, palette::EditTextColor);
}

void TFrm_Hoofd::bindData() {
    if (DataModule1 == nullptr) {
        return;
    }
    ui_->DBGrid_Monumenten->setDataSource(&DataModule1->DtSrc_Pga_Monumenten);
    shareEdit()->setDataSource(&DataModule1->DtSrc_MonumentenAlg);
    shareEdit()->setDataField(QStringLiteral("AANDEELPARTNER"));
    cat1Total()->setDataSource(&DataModule1->DtSrc_Totalen);
    cat1Total()->setDataField(QStringLiteral("MONUM_CAT1"));
    cat2Total()->setDataSource(&DataModule1->DtSrc_Totalen);
    cat2Total()->setDataField(QStringLiteral("MONUM_CAT2"));
}

void TFrm_Hoofd::setUpResizer() {
    // The design: a client area of 632 x 418 under the menu bar, on a 1024 x 768 screen.
    resize(632, 418 + ui_->MainMenu1->height());
    setDesignClientSize(size());
    // A placement from the registry never makes the window smaller than this (unless the screen
    // is): below it the tabs' captions no longer fit and the grid shows hardly a line.
    setMinimumPlacementSize(QSize(400, 300));
    // Docked by the window itself before the resize handler runs (dockBars).
    for (QWidget* docked :
         {static_cast<QWidget*>(ui_->MainMenu1), static_cast<QWidget*>(ui_->ToolBar),
          static_cast<QWidget*>(ui_->PageControl1),
          static_cast<QWidget*>(ui_->StatusBar_Monumenten),
          static_cast<QWidget*>(ui_->StatusBar_Aandeel),
          static_cast<QWidget*>(ui_->StatusBar_Overzicht)}) {
        GTDBForm1()->excludeGeometry(docked);
    }
    // Nothing but the overview's totals shows their face: they take it, at the window's scale,
    // when the overview is shown, and their labels are levelled with them then.
    const QFont totals = DesignFont(QStringLiteral("Courier New"), 11, true);
    GTDBForm1()->setDesignFontWhenShown(cat1Total(), totals);
    GTDBForm1()->setDesignFontWhenShown(cat2Total(), totals);
    new WhenShown(ui_->TabSheet_Overzicht, [this] {
        GTDBForm1()->applyShownFonts();
        levelOverviewTotals();
    });
}

QToolButton* TFrm_Hoofd::euroCalculatorButton() const {
    return ui_->SpeedButton1;
}

QToolButton* TFrm_Hoofd::deleteButton() const {
    return ui_->SpeedButton2;
}

QToolButton* TFrm_Hoofd::calculatorButton() const {
    return ui_->SpeedButton3;
}

platform::ui::DBEdit* TFrm_Hoofd::shareEdit() const {
    return ui_->DBEdit4;
}

platform::ui::DBEdit* TFrm_Hoofd::cat1Total() const {
    return ui_->DBEdit1;
}

platform::ui::DBEdit* TFrm_Hoofd::cat2Total() const {
    return ui_->DBEdit2;
}

platform::ui::RichEdit* TFrm_Hoofd::overviewNote() const {
    return ui_->RichEdit1;
}

platform::ui::ProgressBar* TFrm_Hoofd::overviewProgress() const {
    return ui_->ProgressBar1;
}

platform::ui::FormResizer* TFrm_Hoofd::GTDBForm1() const {
    return resizer();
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

    ui_->DBGrid_Monumenten->onDrawColumnCell = [this](const QRect& rect, int dataColumn,
                                                      platform::ui::DBGrid::Column& column,
                                                      const platform::ui::DBGrid::DrawState& state,
                                                      platform::ui::DBGrid::CellCanvas& canvas) {
        DBGrid_MonumentenDrawColumnCell(rect, dataColumn, column, state, canvas);
    };
    ui_->DBGrid_Monumenten->onKeyPress = [this](QChar& key) {
        DBGrid_MonumentenKeyPress(key);
    };
    ui_->DBGrid_Monumenten->onKeyDown = [this](int key, Qt::KeyboardModifiers shift) {
        DBGrid_MonumentenKeyDown(key, shift);
    };
    ui_->DBGrid_Monumenten->onEnter = [this] {
        DBGrid_MonumentenEnter();
    };
    ui_->DBGrid_Monumenten->onExit = [this] {
        DBGrid_MonumentenExit();
    };
    ui_->MemoMonumenten->onEnter = [this] {
        guarded([this] { MemoMonumentenEnter(); });
    };

    // The page control vetoes the change itself when this throws.
    ui_->PageControl1->onChanging = [this](bool& allowChange) {
        PageControl1Changing(allowChange);
    };
    ui_->PageControl1->onChange = [this] {
        PageControl1Change();
    };
    shareEdit()->onEnter = [this] {
        DBEdit4Enter();
    };
    shareEdit()->onExit = [this] {
        DBEdit4Exit();
    };
    shareEdit()->onKeyPress = [this](QChar& key) {
        DBEdit4KeyPress(key);
    };
    overviewNote()->onEnter = [this] {
        guarded([this] { RichEdit1Enter(); });
    };

    auto expenseBarPaint = [this](platform::ui::StatusBar& bar, int panel, const QRect& rect,
                                  platform::ui::StatusBar::Canvas& canvas) {
        StatusBar_MonumentenDrawPanel(bar, panel, rect, canvas);
    };
    ui_->StatusBar_Monumenten->onDrawPanel = expenseBarPaint;
    ui_->StatusBar_Aandeel->onDrawPanel = expenseBarPaint;
    ui_->StatusBar_Overzicht->onDrawPanel = [this](platform::ui::StatusBar& bar, int panel,
                                                   const QRect& rect,
                                                   platform::ui::StatusBar::Canvas& canvas) {
        StatusBar_OverzichtDrawPanel(bar, panel, rect, canvas);
    };

    connect(euroCalculatorButton(), &QToolButton::clicked, this,
            [this] { guarded([this] { SpeedButton1Click(); }); });
    connect(deleteButton(), &QToolButton::clicked, this,
            [this] { guarded([this] { SpeedButton2Click(); }); });
    connect(calculatorButton(), &QToolButton::clicked, this,
            [this] { guarded([this] { SpeedButton3Click(); }); });
    connect(ui_->Nieuw1, &QAction::triggered, this, [this] { guarded([this] { Nieuw1Click(); }); });
    connect(ui_->Afdrukken1, &QAction::triggered, this,
            [this] { guarded([this] { Afdrukken1Click(); }); });
    connect(ui_->Afsluiten1, &QAction::triggered, this,
            [this] { guarded([this] { Afsluiten1Click(); }); });
    connect(ui_->Help1, &QAction::triggered, this, [this] { guarded([this] { Help1Click(); }); });
}

void TFrm_Hoofd::FormCreate() {
    // A Qt dialog has no scroll bars of its own to switch off: the window never scrolls.
    SetFormatSettings();
    auto& application = platform::ui::Application::instance();
    application.setUpdateFormatSettings(false);
    application.setErrorHook([this](const std::exception& error) { AppException(error); });
    hookOwner = this;

    QIcon icon = ResourceIcon(resources::IconPijl);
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
    setPlacement(left, top, width, height);
    top = ReadRegInteger(key, QStringLiteral("Top"), 0);
    setPlacement(left, top, width, height);
    width = ReadRegInteger(key, QStringLiteral("Width"), platform::os::screenWidth());
    setPlacement(left, top, width, height);
    height = ReadRegInteger(key, QStringLiteral("Height"), platform::os::screenHeight());
    setPlacement(left, top, width, height);
    const std::int32_t tabHeight = ReadRegInteger(key, QStringLiteral("TabHeight"), 30);
    if (tabHeight < std::numeric_limits<std::int16_t>::min() ||
        tabHeight > std::numeric_limits<std::int16_t>::max()) {
        throw platform::ERangeError(
            QStringLiteral("De tabhoogte %1 (instelling \"TabHeight\" in het register, "
                           "HKEY_CURRENT_USER%2) kan niet worden gebruikt: ze moet tussen -32768 "
                           "en 32767 liggen. Geef een andere waarde of verwijder haar.\n")
                .arg(tabHeight)
                .arg(key)
                .toStdString() +
            "Range check error: tab height " + std::to_string(tabHeight));
    }
    ui_->PageControl1->setTabHeight(tabHeight);

    ui_->ToolBar->setBarColor(QColor(ToolbarColor));
    platform::ui::applyMenuColors(ui_->MainMenu1,
                                  {QColor(MenuIconBackColor), QColor(MenuSelectColor),
                                   QColor(MenuCheckColor), QColor(MenuColor)});
}

void TFrm_Hoofd::openTables() {
    if (!DataModule1->OpenForClient(CallState.ClientID)) {
        platform::ui::messageDlg(clientNotFoundMessage(CallState.ClientID), MsgType::Error,
                                 {MsgButton::OK}, this);
        // Linked now, every table would follow whichever client the cursor stands on, and the
        // close would write that client's deduction. Nothing of anyone is shown or written.
        closeTables();
        return;
    }
    openingComplete_ = true;
    ui_->Afdrukken1->setEnabled(true);
}

void TFrm_Hoofd::closeTables() {
    // Without the client's tables there is nothing of anyone to print.
    ui_->Afdrukken1->setEnabled(false);
    openingComplete_ = false;
    if (DataModule1 != nullptr) {
        DataModule1->CloseTables();
        // Also when a table never opened, and so never changed state: the pages say that no
        // table of theirs is open.
        showExpenseState(DataModule1->Tbl_Pga_Monumenten);
        showShareState(DataModule1->Tbl_Pga_MonumentenAlg);
    }
}

void TFrm_Hoofd::FormShow() {
    platform::os::hideWindow(CallState.HostWindow);
    ui_->PageControl1->setActivePage(0);
    ui_->DBGrid_Monumenten->setDefaultRowHeight(20);
    // Until the tables are linked, or after a failure closed again, the controls hear nothing:
    // unlinked, the expense table holds every client's lines.
    std::optional<DisabledControls> quiet;
    try {
        if (DataModule1 == nullptr) {
            throw platform::Exception("Er is geen datamodule");
        }
        quiet.emplace(*DataModule1);
        openTables();
        quiet->release();
    } catch (const std::exception& error) {
        platform::ui::messageDlg(QStringLiteral("Fout bij openen tabellen \n\r") +
                                     QString::fromUtf8(error.what()),
                                 MsgType::Error, {MsgButton::OK}, this);
        // The tables that did open are not linked to the client yet: the grid would show, and
        // take edits to, the lines of every client. Nothing of anyone is shown or written.
        closeTables();
    }
    quiet.reset();
    ui_->DBGrid_Monumenten->setFocus();
}

void TFrm_Hoofd::GTDBForm1GTOnActivate() {
    // After a failed opening no client is open: the bar stays as it was made, so that nothing
    // looks like a client without a partner.
    if (!openingComplete_) {
        ShowNoClientBanner(ui_->ToolBar);
        return;
    }
    QString fiscaalPartner;
    if (DataModule1 != nullptr && DataModule1->Tbl_Belastingplichtige.active() &&
        !DataModule1->Tbl_Belastingplichtige.isEmpty()) {
        fiscaalPartner =
            QString::fromStdString(DataModule1->Tbl_BelastingplichtigeFISCAAL_PARTNER.asString());
    }
    ShowTitleBanner(ui_->ToolBar, fiscaalPartner);
}

void TFrm_Hoofd::FormKeyDown(int key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_F1) {
        showHelpFile();
    }
    if (key == Qt::Key_Up) {
        postFocusPrevious();
    }
    if (key == Qt::Key_PageDown) {
        ui_->PageControl1->selectNextPage(true);
    }
    if (key == Qt::Key_PageUp) {
        ui_->PageControl1->selectNextPage(false);
    }
    // Ctrl+Delete is the grid's own deletion, with its own question: answering both would
    // delete two lines for one key.
    if (key == Qt::Key_Delete && !shift.testFlag(Qt::ControlModifier) &&
        ui_->PageControl1->activePageIndex() == 0) {
        if (platform::ui::messageDlg(QStringLiteral("Regel verwijderen ?"), MsgType::Confirmation,
                                     {MsgButton::OK, MsgButton::Cancel}, this) == MsgButton::OK) {
            ui_->DBGrid_Monumenten->setFocus();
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
    if (grid == nullptr && focused != nullptr && ui_->DBGrid_Monumenten->isAncestorOf(focused)) {
        grid = ui_->DBGrid_Monumenten;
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
    if (focused != nullptr && ui_->DBGrid_Monumenten->isAncestorOf(focused)) {
        return ui_->DBGrid_Monumenten;
    }
    return focused;
}

void TFrm_Hoofd::Afsluiten1Click() {
    if (openingComplete_) {
        NoEmptyRecord(ui_->DBGrid_Monumenten);
    }
    // What is pending is stored by the close itself, in one sequence with one message when it
    // fails (storing it here first reported a failed write twice).
    close();
}

void TFrm_Hoofd::WMSysCommand(platform::ui::Form::SystemCommand command) {
    if (openingComplete_) {
        NoEmptyRecord(ui_->DBGrid_Monumenten);
        if (command != platform::ui::Form::SystemCommand::Close) {
            RecalcForActiveControl(activeControl());
        }
    }
}

void TFrm_Hoofd::FormClose() {
    if (openingComplete_ && !storeAtClose()) {
        throw platform::EAbort(); // the user goes back to the window, which stays as it was
    }
    closeTables();
    platform::os::restoreWindow(CallState.HostWindow);
}

bool TFrm_Hoofd::storeAtClose() {
    // What the user typed goes into its record first: a value refused there is the user's to put
    // right, so it is reported as any input error and the window stays open.
    if (platform::db::Table* lines = ui_->DBGrid_Monumenten->dataSet();
        lines != nullptr && lines->active()) {
        ui_->DBGrid_Monumenten->updateData();
    }
    shareEdit()->updateData();

    // The choice after a failure: the first button, or closing without storing.
    auto ask = [this](const char* headline, const std::exception& error, const char* without,
                      MsgButton first, const char* firstCaption) {
        return platform::ui::messageDlg(
            QString::fromUtf8(headline) + QStringLiteral("\n") +
                QString::fromStdString(error.what()) + QStringLiteral("\n\n") +
                QString::fromUtf8(without),
            MsgType::Error, {first, MsgButton::Abort},
            {{first, QString::fromUtf8(firstCaption)},
             {MsgButton::Abort, QStringLiteral("Sluiten zonder opslaan")}},
            this);
    };
    constexpr const char* Unstored = "Wie sluit zonder opslaan, verliest wat nog niet was "
                                     "opgeslagen; Vesk houdt dan de aftrek die het al had.";
    while (true) {
        try {
            CommitPendingLine(ui_->DBGrid_Monumenten);
            PostPendingEdits();
            CommitDeduction();
            return true;
        } catch (const platform::EFieldConversionError&) {
            throw; // input, reported by the error hook
        } catch (const std::exception& error) {
            const auto* database = dynamic_cast<const platform::EDatabaseError*>(&error);
            const bool outOfRange = dynamic_cast<const platform::ERangeError*>(&error) != nullptr ||
                                    (database != nullptr &&
                                     database->kind() == platform::DatabaseErrorKind::OutOfRange);
            if (outOfRange) {
                // A sum or an amount that cannot be formed: trying again gives the same, a line
                // must change first.
                if (ask("De aftrek kan niet aan Vesk worden doorgegeven.", error,
                        "Wie sluit zonder opslaan, laat Vesk de aftrek houden die het al had.",
                        MsgButton::Cancel, "Terug naar het venster") != MsgButton::Abort) {
                    return false;
                }
            } else if (database != nullptr &&
                       database->kind() == platform::DatabaseErrorKind::Conflict) {
                // Another user changed or removed the record meanwhile: storing it again meets
                // the same change. Back in the window the user cancels the edit (Esc), sees what
                // the other user stored and types it again, or closes without storing.
                if (ask("Bij het afsluiten kon niet alles worden opgeslagen.", error, Unstored,
                        MsgButton::Cancel, "Terug naar het venster") != MsgButton::Abort) {
                    return false;
                }
            } else if (database != nullptr) {
                if (ask("Bij het afsluiten kon niet alles worden opgeslagen.", error, Unstored,
                        MsgButton::Retry, "Opnieuw proberen") == MsgButton::Retry) {
                    continue;
                }
            } else {
                throw;
            }
        }
        // Closing without storing: every pending record is dropped, so that closing the tables
        // writes nothing; what failed was undone by the engine.
        DiscardPendingEdits();
        return true;
    }
}

platform::ui::DBGrid* TFrm_Hoofd::expenseGrid() {
    return ui_->DBGrid_Monumenten;
}

void TFrm_Hoofd::showExpenseState(platform::db::Table& lines) {
    ShowDataSetState(ui_->StatusBar_Monumenten, lines);
}

void TFrm_Hoofd::showShareState(platform::db::Table& share) {
    ShowDataSetState(ui_->StatusBar_Aandeel, share);
}

platform::ui::ProgressBar* TFrm_Hoofd::recalcProgress() {
    return ui_->ProgressBar_Monumenten;
}

QWidget* TFrm_Hoofd::messageOwner() {
    return this;
}

void TFrm_Hoofd::Help1Click() {
    showHelpFile();
}

void TFrm_Hoofd::showHelpFile() {
    if (!ShowHelp()) {
        platform::ui::messageDlg(
            QStringLiteral("Het helpbestand is niet gevonden:\n%1\nHet hoort in de map van het "
                           "programma Vesk te staan. Installeer Vesk opnieuw of vraag de beheerder "
                           "het bestand terug te zetten.")
                .arg(HelpFilePath()),
            MsgType::Warning, {MsgButton::OK}, this);
    }
}

void TFrm_Hoofd::AppException(const std::exception& error) {
    if (!RecoverInputError(Frm_Hoofd.data(), error)) {
        platform::ui::Application::instance().showException(error);
    }
}
