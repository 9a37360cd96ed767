#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextEdit>
#include <functional>

namespace platform::ui {

// The component tag: a free integer on every control (read through tagOf for any widget).
int tagOf(const QObject* object);
void setTagOf(QObject* object, int tag);

// A label whose height the window's layout rules manage (no automatic sizing).
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QWidget* parent = nullptr);
};

// A read-only multi-line text that code fills line by line; onEnter runs when it gets the focus.
class Memo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit Memo(QWidget* parent = nullptr);
    void clearLines();
    void addLine(const QString& line);
    // Replaces every line in one edit, so the text is laid out once rather than once a line.
    void setLines(const QStringList& lines);
    QStringList lines() const;
    std::function<void()> onEnter;

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    int lineCount_ = 0;
};

// A fixed rich-text note; onEnter runs when it gets the focus.
class RichEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit RichEdit(QWidget* parent = nullptr);
    std::function<void()> onEnter;

protected:
    void focusInEvent(QFocusEvent* event) override;
};

// A progress bar with a step size (stepIt advances by it).
class ProgressBar : public QProgressBar {
    Q_OBJECT
    Q_PROPERTY(int step READ step WRITE setStep)
public:
    explicit ProgressBar(QWidget* parent = nullptr);
    int step() const { return step_; }
    void setStep(int step) { step_ = step; }
    void stepIt();
    // Sets the value; the bar is painted when the event loop comes back, like any other control
    // (QProgressBar::setValue repaints at once, which costs a paint per step of a loop).
    void setPosition(int position);

private:
    int step_ = 10;
};

} // namespace platform::ui
