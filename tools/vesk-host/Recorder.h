#pragma once

// The host recorder (docs/recorder.md): a QObject named "vesk_host_recorder" under the
// application object, through which the library reports message boxes, program starts and
// beeps instead of showing or performing them.

#include "hostdb/Json.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <deque>
#include <functional>

namespace veskhost {

// Where the events of a run go (one JSON line each on stdout).
using EventSink = std::function<void(const hostdb::json::Value&)>;

hostdb::json::Value toJson(const QVariant& value);

class Recorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recordLaunches READ recordLaunches WRITE setRecordLaunches)
public:
    explicit Recorder(EventSink sink, QObject* parent = nullptr);

    bool recordLaunches() const { return recordLaunches_; }
    void setRecordLaunches(bool on) { recordLaunches_ = on; }

    // Scripted: boxes are answered from the queue, else with their first button. Interactive:
    // boxes are shown to the user and recorded with the user's answer.
    void setInteractive(bool interactive) { interactive_ = interactive; }
    void queueAnswer(const QString& button, QString where);
    void clearAnswers() { answers_.clear(); }
    // Scripted: the next print preview is saved to this file instead of being shown.
    void queuePreviewFile(const QString& file) { previewFiles_.push_back(file); }
    void clearPreviewFiles() { previewFiles_.clear(); }

    // A box by its kind, text and buttons' names; captions are what its buttons read in the
    // library (shown in interactive runs), by default the names.
    Q_INVOKABLE QString messageBox(const QString& kind, const QString& text,
                                   const QStringList& buttons);
    Q_INVOKABLE QString messageBox(const QString& kind, const QString& text,
                                   const QStringList& buttons, const QStringList& captions);
    Q_INVOKABLE void recordLaunch(const QVariantMap& event);
    Q_INVOKABLE void recordBeep();
    // A print preview: {title, pages, pdf (the document as PDF bytes)}. Scripted: recorded,
    // saved to the queued file if there is one, and closed (true). Interactive: recorded, and
    // left to the library to show (false).
    Q_INVOKABLE bool previewDocument(const QVariantMap& document);

private:
    struct Answer {
        QString button;
        QString where; // "script line N" of the answer command
    };
    QString askUser(const QString& kind, const QString& text, const QStringList& buttons,
                    const QStringList& captions);

    EventSink sink_;
    std::deque<Answer> answers_;
    std::deque<QString> previewFiles_;
    bool recordLaunches_ = false;
    bool interactive_ = false;
};

} // namespace veskhost
