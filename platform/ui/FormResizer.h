#pragma once

#include <QFont>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

namespace platform::ui {

// Keeps every control of a window in proportion to the window's client size against its design
// size: positions, sizes and font sizes scale with it. The design is captured once (capture(),
// after the controls are built at design size); apply() then lays out for the current size.
// Controls that their parent lays out itself (a QTabWidget's pages, a status bar's children
// placed by its paint handler) keep their own placement but still get their fonts scaled.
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

private:
    struct Design {
        QRect geometry;
        QFont font;
        bool fontCaptured = false;
    };
    QWidget* form_;
    QSize designClientSize_;
    QSize designScreen_;
    QHash<QWidget*, Design> design_;
    QList<QPointer<QWidget>> excluded_;
};

} // namespace platform::ui
