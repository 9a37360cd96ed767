#pragma once

#include "platform/db/DataSource.h"

namespace platform::ui::grid {

struct GridState;

// The grid's link to its dataset: every notification of the engine brings the model's rows, the
// view's current cell and the editor's text in step with the dataset.
class ModelLink final : public db::DataLink {
public:
    explicit ModelLink(GridState& grid)
        : g_(grid) {}

    // Puts the view's current index on the dataset's current record and the selected column,
    // then the editor over it.
    void sync();
    // Re-reads the row and column counts (a reset of the model).
    void reloadModel();
    // Repaints every row, or re-reads the counts when they changed.
    void refreshRows();

protected:
    void activeChanged() override;
    void dataSetChanged() override;
    void dataSetScrolled() override;
    void recordChanged(db::Field* field) override;
    void editingChanged() override;
    void updateData() override;
    void layoutChanged() override;

private:
    GridState& g_;
};

} // namespace platform::ui::grid
