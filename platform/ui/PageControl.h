#pragma once

#include <QTabWidget>
#include <functional>

namespace platform::ui {

// A page control: tabs (at the bottom here) with a settable tab height and width, a veto-able
// changing event before the user's page change and a change event after it. Page changes made by
// the user (mouse, arrow keys on the tabs) and by selectNextPage raise both events; setActivePage
// from code raises neither.
class PageControl : public QTabWidget {
    Q_OBJECT
    Q_PROPERTY(int tabHeight READ tabHeight WRITE setTabHeight)
    Q_PROPERTY(int tabFixedWidth READ tabFixedWidth WRITE setTabFixedWidth)
public:
    explicit PageControl(QWidget* parent = nullptr);

    int tabHeight() const;
    void setTabHeight(int height);
    int tabFixedWidth() const;
    void setTabFixedWidth(int width);

    int activePageIndex() const { return currentIndex(); }
    void setActivePage(int index); // no events
    // The next (or previous) page with wrap-around, with the changing and change events.
    void selectNextPage(bool forward);
    // A user's request for a page: changing (may veto), then the change and the change event.
    bool requestPage(int index);

    std::function<void(bool& allowChange)> onChanging;
    std::function<void()> onChange;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refreshTabs();
    int tabHeight_ = 20;
    int tabWidth_ = 200;
};

} // namespace platform::ui
