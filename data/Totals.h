#pragma once

class QWidget;

// Brings the four category sums of the client's totals row up to date with the expense lines,
// unless CallState.TotalsCurrent says they are and the row exists (a missing row is made first).
// Reports its own errors; the flag is set afterwards in every case, so a failing recalculation
// is not repeated until a line changes.
void SQL_monumenten();

// Commits the record behind the focused data control and recalculates when that record is an
// expense line.
void RecalcForActiveControl(QWidget* activeControl);

// Posts, saves and re-reads the expense table and the share table when they are being edited.
void PostPendingEdits();

// Writes the deduction into both final-totals rows and the partner share into the totals row,
// creating the client's rows when they are missing.
void CommitDeduction();
