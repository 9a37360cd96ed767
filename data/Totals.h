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

// Posts, saves and re-reads the expense table and the share table when they are being edited and
// something changed in them; an unchanged pending record is dropped.
void PostPendingEdits();

// Hands the deduction over: posts a pending line or share that changed, then, in one transaction
// whose rows are all read under the write lock, brings the category sums to what the lines give
// and writes the deduction into both final-totals rows and the partner share into the totals row
// (creating the client's rows when they are missing). A value that already stands is not written
// again; when everything stands, nothing is written and no lock is taken. Errors travel on: a
// failed hand-over is undone as a whole and leaves the tables in step with the file. A sum that
// cannot be formed (beyond the range of an amount) is an ERangeError, and nothing is handed over.
void CommitDeduction();

// Drops every pending record of the data container's tables without writing it.
void DiscardPendingEdits();
