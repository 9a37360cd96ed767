#pragma once

#include <QFont>
#include <QHash>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace platform::ui {

class DBGrid;

// Keeps every control of a window in proportion to the window's client size against its design
// size: positions, sizes and font sizes scale with it. The design is captured once (capture(),
// after the controls are built at design size); apply() then lays out for the current size.
// Controls that their parent lays out itself (a QTabWidget's pages, a status bar's children
// placed by its paint handler) keep their own placement but still get their fonts scaled.
//
// Scale factors: x and y follow the client width and height against the design client size;
// fonts follow the smaller of the two, so text never outgrows its control. The design screen
// is recorded for callers that place the window; it does not enter the scaling, because the
// window's size already follows the screen (the window is sized from the registry or the
// screen), and scaling by the screen as well would count it twice. Sizes are whole pixels,
// rounded to the nearest, and whole points, rounded down (a text never outgrows its control);
// a data grid's column fonts (cell and title) scale like its own; a control's edges are scaled, not
// its size, so controls that touch at design size still touch. Composite controls (grids, edits,
// buttons) are scaled as a whole, menus and child windows not at all; controls made after capture()
// are left alone.
class FormResizer {
public:
    FormResizer(QWidget* form, QSize designClientSize, QSize designScreen = QSize(1024, 768));

    void capture();
    void apply();
    QSize designClientSize() const { return designClientSize_; }
    QSize designScreen() const { return designScreen_; }
    double scaleX() const;
    double scaleY() const;
    double fontScale() const;

    // Tells the resizer to leave a control's geometry (not its font) to someone else.
    void excludeGeometry(QWidget* widget);
    // Gives a captured control its font at design size without setting it yet: the control gets
    // it, scaled, only while it is shown (a control on a page not shown has nothing to lay out
    // in it, and a face of its own costs a font engine). apply() leaves the font of such a
    // control alone while it is hidden; applyShownFonts() sets it once the control is shown.
    void setDesignFontWhenShown(QWidget* widget, const QFont& font);
    void applyShownFonts();
    bool isCaptured() const { return captured_; }

private:
    bool isExcluded(const QWidget* widget) const;

    struct Design {
        QPointer<QWidget> widget; // tells a destroyed control from a new one at its address
        QRect geometry;
        QFont font;
        bool fontCaptured = false;
        bool fontWhenShown = false;                      // set only while the control is shown
        QHash<QString, QPair<QFont, QFont>> columnFonts; // a data grid's: field -> cell, title
    };
    static void scaleColumnFonts(DBGrid* grid, const Design& design, double scale);
    // Sets the control's scaled design font, unless it waits to be shown.
    void applyFont(QWidget* widget, const Design& design, double scale) const;
    QWidget* form_;
    QSize designClientSize_;
    QSize designScreen_;
    QHash<QWidget*, Design> design_;
    QList<QPointer<QWidget>> excluded_;
    bool captured_ = false;
};

} // namespace platform::ui
