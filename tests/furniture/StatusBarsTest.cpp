/*
 * Checks the status bar helpers: the word for a dataset's state, the panel widths, the client
 * panels and the progress bar laid over the last panel. Some tests call a helper directly with a
 * canvas or rectangle, and one lets a real paint call them through onDrawPanel. Where a current
 * record or a real state change is needed, ClientTable supplies a live table.
 */
#include "furniture/StatusBars.h"

#include "ClientTable.h"
#include "tests/support/DialogScript.h"

#include <QApplication>
#include <gtest/gtest.h>

using platform::db::DataSetState;
using platform::ui::StatusBar;

namespace {

// Panels start without text and in the Text style, so a later OwnerDraw or a filled text must come
// from the code under test.
std::vector<StatusBar::Panel> designPanels(std::initializer_list<int> widths) {
    std::vector<StatusBar::Panel> panels;
    for (int width : widths)
        panels.push_back({QString(), width, StatusBar::PanelStyle::Text});
    return panels;
}

// Turned into strings so that the whole row of widths compares, and prints on failure, as one
// list.
QStringList widthsOf(const StatusBar& bar) {
    QStringList widths;
    for (const QVariant& width : bar.panelWidths())
        widths << width.toString();
    return widths;
}

} // namespace

TEST(StatusBarsTest, StateWordsFollowTheTableOfStates) {
    const struct {
        DataSetState state;
        const char* word; // nullptr: the text is left as it was
    } cases[] = {
        {DataSetState::Inactive, "Niet Actief"}, {DataSetState::Browse, "Bladeren"},
        {DataSetState::Edit, "Wijzigen"},        {DataSetState::Insert, "Invoegen"},
        {DataSetState::SetKey, "Niet Actief"},   {DataSetState::CalcFields, "Calc"},
        {DataSetState::Filter, nullptr},         {DataSetState::NewValue, nullptr},
        {DataSetState::OldValue, nullptr},       {DataSetState::CurValue, nullptr},
        {DataSetState::BlockRead, nullptr},      {DataSetState::InternalCalc, nullptr},
        {DataSetState::Opening, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::db::toString(c.state));
        const std::optional<QString> word = DataSetStateWord(c.state);
        // No value means that the panel keeps its text, which differs from an empty word that
        // would wipe it.
        if (c.word == nullptr)
            EXPECT_FALSE(word.has_value());
        else
            EXPECT_EQ(word.value_or(QString()), QString::fromLatin1(c.word));
    }
}

TEST(StatusBarsTest, PanelZeroFollowsARealTableThroughItsStates) {
    ClientTable client("(1, 'Jansen', 'J')");
    platform::db::Table& table = client.table();
    QString wordWhileCalculating;
    table.addCalcField("NAAM_KORT", platform::db::FieldType::String, 10);
    StatusBar bar;
    bar.setPanels(designPanels({100, 200, 100, 50}));
    // Runs while the table works out its calculated fields, the one moment at which the Calc state
    // can be seen from outside. The word is copied because later calls overwrite the panel.
    table.onCalcFields = [&](platform::db::Table& t) {
        ShowDataSetState(&bar, t);
        wordWhileCalculating = bar.panel(0).text;
    };

    // Old text is planted first, so the check shows that a closed table really replaces it.
    bar.setPanelText(0, QStringLiteral("vorige"));
    ShowDataSetState(&bar, table);
    EXPECT_EQ(bar.panelTexts().at(0), "Niet Actief");

    table.open();
    ShowDataSetState(&bar, table);
    EXPECT_EQ(bar.panelTexts().at(0), "Bladeren");
    // The record, and with it its calculated fields, is read when it is first asked for.
    EXPECT_EQ(table.fieldByName("NAAM_KORT").asString(), "");
    // Reading the field just above ran the handler. It assigns nothing to NAAM_KORT, which is why
    // the field itself reads as empty.
    EXPECT_EQ(wordWhileCalculating, "Calc");

    table.edit();
    ShowDataSetState(&bar, table);
    EXPECT_EQ(bar.panelTexts().at(0), "Wijzigen");
    // Back to browsing, so that the append starts from a clean state and not from a pending edit.
    table.cancel();

    table.append();
    ShowDataSetState(&bar, table);
    EXPECT_EQ(bar.panelTexts().at(0), "Invoegen");
    table.cancel();
    ShowDataSetState(&bar, table);
    EXPECT_EQ(bar.panelTexts().at(0), "Bladeren");

    // A state change while the window is gone reaches no bar.
    EXPECT_NO_THROW(ShowDataSetState(nullptr, table));
}

// The first three panels get an eighth, a third and a seventh of the window's outer width, rounded
// down, and the fourth gets what is left. For 632 that is 79, 210 and 90, leaving 253; for 7 it is
// 0, 2 and 1, leaving 4.
TEST(StatusBarsTest, PanelWidthsFollowTheOuterWidth) {
    const struct {
        int outer;
        int p0, p1, p2;
    } cases[] = {{632, 79, 210, 90}, {1000, 125, 333, 142}, {7, 0, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outer);
        testsupport::DialogScript dialogs;
        platform::ui::Form window;
        window.setOuterGeometry(0, 0, c.outer, 400);
        // The expected widths are worked out from this number, so a window that did not take its
        // size would make them meaningless.
        ASSERT_EQ(window.outerWidth(), c.outer);
        auto* bar = new StatusBar(&window);
        bar->setPanels(designPanels({50, 50, 50, 50}));
        bar->setGeometry(0, 379, c.outer, 21);

        SetStatusPanelWidths(&window, bar);

        const int rest = std::max(0, c.outer - c.p0 - c.p1 - c.p2);
        EXPECT_EQ(widthsOf(*bar), QStringList({QString::number(c.p0), QString::number(c.p1),
                                               QString::number(c.p2), QString::number(rest)}));
        EXPECT_TRUE(dialogs.boxes.empty());
    }
}

// Widths are set from the left until a panel is missing. What was set before that stays, and one
// warning is shown however many panels are lacking.
TEST(StatusBarsTest, ABarWithTooFewPanelsWarnsAndKeepsWhatWasSet) {
    const struct {
        std::vector<int> design;
        std::vector<int> after;
    } cases[] = {
        {{100, 200}, {79, 210}},
        {{100}, {79}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.design.size());
        testsupport::DialogScript dialogs;
        platform::ui::Form window;
        window.setOuterGeometry(0, 0, 632, 400);
        auto* bar = new StatusBar(&window);
        std::vector<StatusBar::Panel> panels;
        for (int width : c.design)
            panels.push_back({QString(), width, StatusBar::PanelStyle::Text});
        bar->setPanels(panels);
        // Deliberately wider than the window: 79 is 632 / 8, where the bar's own width would have
        // given 125.
        bar->resize(1000, 21);

        EXPECT_NO_THROW(SetStatusPanelWidths(&window, bar));

        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, "warning");
        EXPECT_EQ(dialogs.boxes[0].text, "Fout: Statusbarvakjes");
        EXPECT_EQ(dialogs.boxes[0].buttons, QStringList{"OK"});
        // No panel may be added to fill the gap; the count also guards the indexing below.
        ASSERT_EQ(bar->panelCount(), static_cast<int>(c.after.size()));
        for (std::size_t i = 0; i < c.after.size(); ++i)
            EXPECT_EQ(bar->panel(static_cast<int>(i)).width, c.after[i]) << i;
    }
}

TEST(StatusBarsTest, ClientPanelsShowNameAndRole) {
    ClientTable client("(1, 'Jansen', 'J'), (2, NULL, 'N')");
    client.table().open();
    StatusBar bar;
    bar.setPanels(designPanels({100, 200, 100, 50}));
    bar.resize(600, 21);

    for (int panel = 0; panel < 4; ++panel) {
        StatusBar::Canvas canvas;
        // Red marks the canvas, so a panel that the drawing code leaves alone can be told from one
        // it set to black.
        canvas.fontColor = Qt::red;
        DrawClientPanels(&bar, panel, bar.panelRect(panel), canvas, client.correspNaam());
        EXPECT_EQ(canvas.fontColor, (panel == 1 || panel == 2) ? QColor(Qt::black) : Qt::red)
            << panel;
    }
    EXPECT_EQ(bar.panelTexts(), QStringList({"", " Jansen", " Bel.plichtige", ""}));
    EXPECT_EQ(bar.panel(0).style, StatusBar::PanelStyle::Text);
    // The panels began as Text, so the drawing call itself switched them to OwnerDraw.
    EXPECT_EQ(bar.panel(1).style, StatusBar::PanelStyle::OwnerDraw);
    EXPECT_EQ(bar.panel(2).style, StatusBar::PanelStyle::OwnerDraw);

    // An empty name draws the blank alone.
    client.table().next();
    StatusBar::Canvas canvas;
    DrawClientPanels(&bar, 1, bar.panelRect(1), canvas, client.correspNaam());
    EXPECT_EQ(bar.panelTexts().at(1), " ");
}

TEST(StatusBarsTest, PaintingReadsTheCurrentNameAndFitsTheProgressBar) {
    ClientTable client("(1, 'Jansen', 'J'), (2, 'De Vries', 'N')");
    client.table().open();
    StatusBar bar;
    // Panels 1 to 3 are OwnerDraw from the start here, so that the paint below calls onDrawPanel
    // for them.
    auto panels = designPanels({100, 200, 100, 50});
    for (int i = 1; i < 4; ++i)
        panels[static_cast<std::size_t>(i)].style = StatusBar::PanelStyle::OwnerDraw;
    bar.setPanels(panels);
    bar.setPanelText(0, QStringLiteral("Bladeren"));
    bar.resize(640, 21);
    // As a child of the bar it shares the bar's coordinates, and its geometry can be compared with
    // panelRect directly.
    auto* progress = new platform::ui::ProgressBar(&bar);
    progress->setGeometry(408, 7, 150, 8);
    bar.onDrawPanel = [&](StatusBar& painted, int panel, const QRect& rect,
                          StatusBar::Canvas& canvas) {
        DrawClientPanels(&painted, panel, rect, canvas, client.correspNaam());
        PlaceProgressBar(progress, &bar, &painted, panel, rect);
    };

    (void)bar.grab();
    EXPECT_EQ(bar.panelTexts(), QStringList({"Bladeren", " Jansen", " Bel.plichtige", ""}));
    // It fills the panel's width from the top left corner and is 5 lower than the bar: 21 gives
    // 16, and 30 further down gives 25.
    EXPECT_EQ(progress->geometry(),
              QRect(bar.panelRect(3).topLeft(), QSize(bar.panelRect(3).width(), 21 - 5)));

    // The name is read on every paint; the progress bar follows the bar's size and panels.
    client.table().next();
    bar.resize(900, 30);
    // Widening the panel before it moves panel 3 to the right, so the next paint has to place the
    // progress bar anew in position as well as height.
    bar.setPanelWidth(2, 150);
    (void)bar.grab();
    EXPECT_EQ(bar.panelTexts().at(1), " De Vries");
    EXPECT_EQ(progress->geometry(),
              QRect(bar.panelRect(3).topLeft(), QSize(bar.panelRect(3).width(), 30 - 5)));
    EXPECT_EQ(progress->geometry().right(), bar.panelRect(3).right());
}

// The progress bar moves when two things hold: the panel is number 3, and the bar being painted is
// the one it belongs to. The short call names one bar, the long one names the owner and the
// painted bar apart.
TEST(StatusBarsTest, ProgressBarMovesOnlyForPanelThreeOfItsOwnBar) {
    StatusBar own;
    StatusBar other;
    // Both bars get the same panels and size, so only their identity can tell them apart.
    for (StatusBar* bar : {&own, &other}) {
        bar->setPanels(designPanels({100, 200, 100, 50}));
        bar->resize(640, 21);
    }
    auto* progress = new platform::ui::ProgressBar(&own);
    // A place that differs from the panel's rectangle, so that any unwanted move is seen.
    const QRect design(408, 7, 150, 8);
    progress->setGeometry(design);

    for (int panel : {0, 1, 2}) {
        PlaceProgressBar(progress, &own, panel, own.panelRect(panel));
        EXPECT_EQ(progress->geometry(), design) << panel;
    }
    // The share page's bar paints with the expense page's progress bar: never a match.
    PlaceProgressBar(progress, &own, &other, 3, other.panelRect(3));
    EXPECT_EQ(progress->geometry(), design);
    EXPECT_EQ(own.panel(3).style, StatusBar::PanelStyle::Text);

    const QRect rect = own.panelRect(3);
    PlaceProgressBar(progress, &own, 3, rect);
    EXPECT_EQ(progress->geometry(), QRect(rect.left(), rect.top(), rect.width(), 16));
    // The match also turns the panel into OwnerDraw; the refused call above left it as Text.
    EXPECT_EQ(own.panel(3).style, StatusBar::PanelStyle::OwnerDraw);
}
