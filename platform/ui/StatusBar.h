#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QVariantList>
#include <QWidget>
#include <functional>
#include <vector>

namespace platform::ui {

// A status bar with fixed-width panels (the last one runs to the right edge), owner-drawn panels
// whose paint callback gets the panel and its rectangle, and child controls placed on the bar.
// panelTexts reports what each panel shows: a text panel its text, an owner-drawn panel what its
// paint handler drew last.
class StatusBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QStringList panelTexts READ panelTexts)
    Q_PROPERTY(QVariantList panelWidths READ panelWidths)
public:
    enum class PanelStyle { Text, OwnerDraw };
    struct Panel {
        QString text;
        int width = 50;
        PanelStyle style = PanelStyle::Text;
    };

    explicit StatusBar(QWidget* parent = nullptr);
    QSize sizeHint() const override;

    int panelCount() const;
    void setPanels(std::vector<Panel> panels);
    Panel& panel(int index); // ERangeError for a panel that does not exist
    void setPanelText(int index, const QString& text);
    void setPanelWidth(int index, int width);
    void setPanelStyle(int index, PanelStyle style);
    QRect panelRect(int index) const;

    QStringList panelTexts() const;
    QVariantList panelWidths() const;

    // The canvas of an owner-drawn panel while its paint handler runs: font colour, brush, and a
    // text output at a point (recorded as what the panel shows).
    struct Canvas {
        QPainter* painter = nullptr;
        QColor fontColor = Qt::black;
        QColor brushColor;
        QFont font;
    };
    void textOut(Canvas& canvas, int x, int y, const QString& text, int panelIndex);

    std::function<void(StatusBar& bar, int panelIndex, const QRect& rect, Canvas& canvas)>
        onDrawPanel;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect frameRect(int index) const;
    std::vector<Panel> panels_;
    std::vector<QString> drawn_;
};

} // namespace platform::ui
