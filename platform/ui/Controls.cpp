/*
 * Small Qt widgets with fixed presets, plus an integer tag kept as a property on a QObject. Memo
 * pairs its document with a count of added lines, because an empty document alone cannot tell no
 * lines from one empty line. Memo and RichEdit run onEnter through guarded after Qt's own focus
 * handling. ProgressBar sends its steps through setPosition, so stepping in a loop leaves the
 * painting to the event loop.
 */
#include "platform/ui/Controls.h"

#include "platform/ui/Application.h"

#include <QFocusEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QVariant>

namespace platform::ui {

int tagOf(const QObject* object) {
    if (object == nullptr) {
        return 0;
    }
    // An object without the property gives an invalid QVariant, whose toInt() is 0: the same
    // answer as for null.
    return object->property("tag").toInt();
}

void setTagOf(QObject* object, int tag) {
    if (object != nullptr) {
        object->setProperty("tag", tag);
    }
}

Label::Label(QWidget* parent)
    : QLabel(parent) {
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextFormat(Qt::PlainText);
}

Memo::Memo(QWidget* parent)
    : QPlainTextEdit(parent) {
    setReadOnly(true);
    setFocusPolicy(Qt::ClickFocus);
    setTabChangesFocus(true);
}

void Memo::clearLines() {
    clear();
    lineCount_ = 0;
}

void Memo::addLine(const QString& line) {
    // appendPlainText would put a first empty line into the empty document's only block.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // After one addLine("") the document still counts as empty but lineCount_ is 1, so the next
    // line gets a block of its own.
    if (lineCount_ > 0 || !document()->isEmpty()) {
        cursor.insertBlock();
    }
    cursor.insertText(line);
    ++lineCount_;
}

void Memo::setLines(const QStringList& lines) {
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            cursor.insertBlock();
        }
        cursor.insertText(lines[i]);
    }
    cursor.endEditBlock();
    // An empty list leaves 0 here and lines() returns nothing; a list of one empty string leaves 1
    // and comes back as one line.
    lineCount_ = static_cast<int>(lines.size());
}

QStringList Memo::lines() const {
    // An empty document is one empty block; it holds a line only when one was added.
    if (document()->isEmpty() && lineCount_ == 0) {
        return {};
    }
    QStringList result;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        result << block.text();
    }
    return result;
}

void Memo::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    guarded(onEnter);
}

RichEdit::RichEdit(QWidget* parent)
    : QTextEdit(parent) {
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void RichEdit::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    guarded(onEnter);
}

ProgressBar::ProgressBar(QWidget* parent)
    : QProgressBar(parent) {
    setTextVisible(false);
    setRange(0, 100);
    setValue(0);
}

void ProgressBar::stepIt() {
    // Past the maximum the bar starts over from the minimum, as the classic control does.
    const int span = maximum() - minimum();
    int next = value() + step_;
    if (span > 0 && next > maximum()) {
        // At 95 with step 10 in 0..100, next is 105 and wraps to 5; exactly 100 is not past the
        // maximum and stays.
        next = minimum() + (next - minimum()) % span;
    }
    setPosition(std::clamp(next, minimum(), maximum()));
}

void ProgressBar::setPosition(int position) {
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    setValue(position);
    // Puts back the saved flag rather than true, so a caller that had switched updates off keeps
    // them off.
    setUpdatesEnabled(updates);
    update();
}

} // namespace platform::ui
