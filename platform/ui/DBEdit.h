#pragma once

#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <functional>
#include <memory>

// After the Qt headers: moc cannot read <compare>, which the engine includes, on its own.
#include "platform/db/DataSource.h"

namespace platform::ui {

// A line edit bound to one field: shows the field's display text, or its edit text while it has
// the focus; typing puts the dataset into edit mode; the text is written into the field when the
// edit loses the focus or the record is posted. A typed character passes onKeyPress, then the
// field's own character check (a refused printable character beeps). Errors raised while the
// text is written go to the application's error hook.
class DBEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QColor backgroundColor READ backgroundColor)
    Q_PROPERTY(QColor textColor READ textColor)
public:
    explicit DBEdit(QWidget* parent = nullptr);
    ~DBEdit() override;

    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const;
    db::Table* dataSet() const;
    void setDataField(const QString& fieldName);
    QString dataField() const;
    db::Field* field() const;

    void setColors(const QColor& background, const QColor& text);
    QColor backgroundColor() const;
    QColor textColor() const;
    void setAutoSelect(bool autoSelect);
    void setBorderless(bool borderless);

    // Shows a text without touching the field (until the field's value changes or is re-read).
    void showText(const QString& text);
    // Writes a modified text into the field.
    void updateData();

    std::function<void()> onEnter;
    std::function<void()> onExit;
    std::function<void(QChar& character)> onKeyPress;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// A lookup box bound to a field (the third kind of data control; the window uses none).
class DBLookupComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DBLookupComboBox(QWidget* parent = nullptr);
    ~DBLookupComboBox() override;
    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const;
    db::Table* dataSet() const;
    void setDataField(const QString& fieldName);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace platform::ui
