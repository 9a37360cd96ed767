#include "platform/ui/PageControl.h"

#include "platform/ui/Application.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QWheelEvent>

namespace platform::ui {

namespace {

// The tabs of a page control: a fixed size for every tab, and the user's page changes handed
// to the page control so that they pass its changing event.
class PageTabBar : public QTabBar {
public:
    explicit PageTabBar(PageControl* owner)
        : QTabBar(owner)
        , owner_(owner) {
        setObjectName(QStringLiteral("qt_tabwidget_tabbar"));
        setAttribute(Qt::WA_Hover);
        setExpanding(false);
        setElideMode(Qt::ElideRight);
        setDrawBase(true);
    }

protected:
    QSize tabSizeHint(int) const override { return tabSize(); }
    QSize minimumTabSizeHint(int) const override { return tabSize(); }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            QTabBar::mousePressEvent(event);
            return;
        }
        const int index = tabAt(event->position().toPoint());
        if (index < 0) {
            QTabBar::mousePressEvent(event);
            return;
        }
        event->accept();
        owner_->requestPage(index);
    }
    // The press did the change; Qt's release and move handling would start a drag.
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if ((event->buttons() & Qt::LeftButton) != 0) {
            event->accept();
            return;
        }
        QTabBar::mouseMoveEvent(event);
    }
    // The classic page control does not turn pages under the wheel.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }

    void keyPressEvent(QKeyEvent* event) override {
        const int current = currentIndex();
        int wanted = -1;
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            wanted = current - 1;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            wanted = current + 1;
            break;
        default:
            QTabBar::keyPressEvent(event);
            return;
        }
        event->accept();
        if (wanted >= 0 && wanted < count()) {
            owner_->requestPage(wanted);
        }
    }

private:
    QSize tabSize() const {
        const bool vertical = shape() == QTabBar::RoundedWest || shape() == QTabBar::RoundedEast ||
                              shape() == QTabBar::TriangularWest ||
                              shape() == QTabBar::TriangularEast;
        const QSize size(std::max(0, owner_->tabFixedWidth()), std::max(0, owner_->tabHeight()));
        return vertical ? size.transposed() : size;
    }

    PageControl* owner_;
};

} // namespace

PageControl::PageControl(QWidget* parent)
    : QTabWidget(parent) {
    setTabBar(new PageTabBar(this));
    setUsesScrollButtons(true);
}

int PageControl::tabHeight() const {
    return tabHeight_;
}

void PageControl::setTabHeight(int height) {
    tabHeight_ = height;
    refreshTabs();
}

int PageControl::tabFixedWidth() const {
    return tabWidth_;
}

void PageControl::setTabFixedWidth(int width) {
    tabWidth_ = width;
    refreshTabs();
}

void PageControl::refreshTabs() {
    // QTabBar caches its tab sizes; setting the icon size marks them for measuring again, and
    // the bar's new size hint makes the tab widget lay out its pages anew.
    QTabBar* bar = tabBar();
    bar->setIconSize(bar->iconSize());
}

void PageControl::setActivePage(int index) {
    setCurrentIndex(index);
}

void PageControl::selectNextPage(bool forward) {
    const int pages = count();
    if (pages == 0) {
        return;
    }
    const int current = std::max(0, currentIndex());
    const int next = ((forward ? current + 1 : current - 1) + pages) % pages;
    requestPage(next);
}

bool PageControl::requestPage(int index) {
    if (index < 0 || index >= count() || index == currentIndex()) {
        return false;
    }
    bool allowChange = true;
    if (onChanging && !guarded([&] { onChanging(allowChange); })) {
        return false;
    }
    if (!allowChange) {
        return false;
    }
    setCurrentIndex(index);
    guarded(onChange);
    return true;
}

void PageControl::keyPressEvent(QKeyEvent* event) {
    // Ctrl+Tab turns the page as on the classic control; the Ctrl+Page keys are the window's
    // (it turns pages on Page Up and Page Down whatever the shift state).
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    if (control && event->key() == Qt::Key_Tab) {
        event->accept();
        selectNextPage(true);
        return;
    }
    if (control && event->key() == Qt::Key_Backtab) {
        event->accept();
        selectNextPage(false);
        return;
    }
    // QWidget's, not QTabWidget's: the tab widget turns the page on Ctrl+Tab by setting the
    // current index, past the veto-able changing event that every user's page change must raise;
    // those keys are served above, and the tab widget does nothing else with a key.
    QWidget::keyPressEvent(event);
}

} // namespace platform::ui
