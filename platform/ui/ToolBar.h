#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>
#include <QToolButton>
#include <QWidget>

namespace platform::ui {

// A flat tool bar docked at the top of its window: a background colour, flat buttons of a fixed
// size laid out from the left, and an optional title painted on the bar's surface at a given
// point with a given font and colour (painted with the bar, so it survives repaints).
class ToolBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor barColor READ barColor WRITE setBarColor)
    Q_PROPERTY(QString titleText READ titleText)
public:
    explicit ToolBar(QWidget* parent = nullptr);
    QSize sizeHint() const override;

    QColor barColor() const { return color_; }
    void setBarColor(const QColor& color);

    QToolButton* addButton(const QString& objectName, const QIcon& glyph, QSize size);

    void setTitle(const QString& text, const QPoint& topLeft, const QFont& font,
                  const QColor& color);
    void clearTitle();
    // Moves the title to a new top-left corner (the bar changed size); text, font and colour stay.
    void moveTitle(const QPoint& topLeft);
    QString titleText() const { return title_; }
    QPoint titlePosition() const { return titlePos_; }
    QFont titleFont() const { return titleFont_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_{168, 168, 168};
    QString title_;
    QPoint titlePos_;
    QFont titleFont_;
    QColor titleColor_{Qt::black};
};

} // namespace platform::ui
