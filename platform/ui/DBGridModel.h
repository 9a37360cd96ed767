#pragma once

#include <QAbstractTableModel>

namespace platform::ui {

class DBGrid;

// The item model behind a DBGrid: one row per record of the grid's dataset (an open but empty
// dataset shows one blank row, as the classic grid does; a closed one shows none), one column per
// grid column. Texts are the fields' display texts; colours come from the grid's cell-paint
// handler, so the roles tell what the grid paints.
//
// Row and column counts are cached and change only inside a reset, so the model stays consistent
// with what the view was told even when the dataset changes underneath between notifications.
class DBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DBGridModel(DBGrid& grid);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Re-reads the counts (rows re-read, dataset opened or closed, columns replaced).
    void reload();
    // Shows no rows until the next reload (a reset only when there were rows).
    void clear();
    // The counts the dataset and the grid have now differ from the cached ones.
    bool countsChanged() const;
    // Texts or colours changed without a change of counts.
    void rowsChanged(int first, int last);
    void allChanged();
    void headerChanged();

    // The row has no record behind it (the blank row of an empty dataset).
    bool isBlankRow(int row) const;

private:
    int currentRowCount() const;
    int currentColumnCount() const;

    DBGrid& grid_;
    int rows_ = 0;
    int columns_ = 0;
};

} // namespace platform::ui
