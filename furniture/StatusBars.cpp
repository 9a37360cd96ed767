/*
 * Fills, sizes and paints the four panels of a status bar without keeping state of its own: each
 * call works from its arguments. ShowDataSetState pushes text into panel 0, while panels 1 to 3
 * are served from the bar's paint handler, by drawn text or by a child widget laid over the panel.
 * Both paint functions can be called for whichever panel is being painted, since they pick out
 * their own indexes and leave the rest. A null bar is skipped quietly, except in
 * SetStatusPanelWidths, which reports it.
 */
#include "furniture/StatusBars.h"

#include "platform/errors/Errors.h"
#include "platform/ui/Dialogs.h"

#include <exception>
#include <string>

using platform::db::DataSetState;
using platform::ui::StatusBar;

namespace {

constexpr int StateWordPanel = 0;
constexpr int NamePanel = 1;
constexpr int RolePanel = 2;
constexpr int ProgressPanel = 3;

// Style changes repaint the bar; made only when needed, they cannot start a paint loop from
// inside the paint handler.
void makeOwnerDrawn(StatusBar& bar, int index) {
    // A bar with fewer panels is left as it is; in a paint handler a missing panel is no error,
    // unlike in setWidthChecked.
    if (index < bar.panelCount() && bar.panel(index).style != StatusBar::PanelStyle::OwnerDraw)
        bar.setPanelStyle(index, StatusBar::PanelStyle::OwnerDraw);
}

void setWidthChecked(StatusBar& bar, int index, int width) {
    if (index >= bar.panelCount())
        throw platform::ERangeError("Status bar " + bar.objectName().toStdString() +
                                    " has no panel " + std::to_string(index));
    bar.setPanelWidth(index, width);
}

} // namespace

std::optional<QString> DataSetStateWord(DataSetState state) {
    switch (state) {
    case DataSetState::Inactive:
    case DataSetState::SetKey:
        return QStringLiteral("Niet Actief");
    case DataSetState::Browse:
        return QStringLiteral("Bladeren");
    case DataSetState::Edit:
        return QStringLiteral("Wijzigen");
    case DataSetState::Insert:
        return QStringLiteral("Invoegen");
    case DataSetState::CalcFields:
        return QStringLiteral("Calc");
    // These states give no word, so the caller keeps the text of the last state that had one.
    case DataSetState::Filter:
    case DataSetState::NewValue:
    case DataSetState::OldValue:
    case DataSetState::CurValue:
    case DataSetState::BlockRead:
    case DataSetState::InternalCalc:
    case DataSetState::Opening:
        break;
    }
    return std::nullopt;
}

void ShowDataSetState(StatusBar* bar, platform::db::Table& table) {
    if (bar == nullptr)
        return;
    if (const std::optional<QString> word = DataSetStateWord(table.state()))
        bar->setPanelText(StateWordPanel, *word);
}

void SetStatusPanelWidths(platform::ui::Form* window, StatusBar* bar) {
    try {
        // Thrown into this function's own catch, so a missing argument ends in the same warning as
        // a missing panel.
        if (window == nullptr || bar == nullptr)
            throw platform::Exception("No window or status bar to size");
        const int outer = window->outerWidth();
        // Integer division rounds down: an outer width of 800 gives 100, 266 and 114.
        setWidthChecked(*bar, 0, outer / 8);
        setWidthChecked(*bar, 1, outer / 3);
        setWidthChecked(*bar, 2, outer / 7);
    } catch (const std::exception&) {
        // The window is null here if that was the error; the dialog then gets no owner.
        platform::ui::messageDlg(QStringLiteral("Fout: Statusbarvakjes"),
                                 platform::ui::MsgType::Warning, {platform::ui::MsgButton::OK},
                                 window);
    }
}

void DrawClientPanels(StatusBar* bar, int panel, const QRect& rect, StatusBar::Canvas& canvas,
                      const platform::db::Field& correspNaam) {
    if (bar == nullptr)
        return;
    makeOwnerDrawn(*bar, NamePanel);
    makeOwnerDrawn(*bar, RolePanel);
    if (panel == NamePanel) {
        canvas.fontColor = Qt::black;
        // Read on every paint: the client record is whatever the master table has current.
        bar->textOut(canvas, rect.left(), rect.top(),
                     QLatin1Char(' ') + QString::fromStdString(correspNaam.asString()), panel);
    } else if (panel == RolePanel) {
        canvas.fontColor = Qt::black;
        bar->textOut(canvas, rect.left(), rect.top(), QStringLiteral(" Bel.plichtige"), panel);
    }
}

void PlaceProgressBar(platform::ui::ProgressBar* progressBar, StatusBar* bar,
                      const StatusBar* paintedBar, int panel, const QRect& rect) {
    if (progressBar == nullptr || bar == nullptr || paintedBar != bar || panel != ProgressPanel)
        return;
    makeOwnerDrawn(*bar, ProgressPanel);
    // The height comes from the bar, not from rect: a bar 24 pixels high gives 19.
    const QRect place(rect.left(), rect.top(), rect.width(), bar->height() - 5);
    // Runs on every paint of the panel; moving a child to where it already is would only queue
    // another paint of the bar.
    if (progressBar->geometry() != place)
        progressBar->setGeometry(place);
}

void PlaceProgressBar(platform::ui::ProgressBar* progressBar, StatusBar* bar, int panel,
                      const QRect& rect) {
    // Passing bar twice makes the painted-bar test true, while the null test still applies.
    PlaceProgressBar(progressBar, bar, bar, panel, rect);
}
