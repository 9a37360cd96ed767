#pragma once

#include "platform/ui/Form.h"

#include <QPoint>
#include <QPointer>
#include <cstdint>
#include <string>

// What the library knows about the current call of the export. Written by the export, the
// window's opening sequence and the rules of the expense lines; read everywhere else.
struct TCallState {
    std::int32_t ClientID = 0;
    std::int32_t DeclarantNr = 1;
    std::uintptr_t HostWindow = 0;
    QPoint WindowPos;
    // The totals table as the category statements splice it in, blanks included.
    std::string TotalsTableSql;
    // True while the category sums in the totals table match the expense lines.
    bool TotalsCurrent = true;
};

extern TCallState CallState;

// The main window of the current call (after the call: of the last one). Code outside the
// window reaches it only through this reference; the data container sees it as its DataWindow
// (data/DataWindow.h).
extern QPointer<platform::ui::Form> Frm_Hoofd;
