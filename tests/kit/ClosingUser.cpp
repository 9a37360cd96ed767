// A stand-in user for hosts that have no Qt of their own (examples/host.c): a Qt "generic" input
// plugin, which Qt loads when the application object starts if QT_QPA_GENERIC_PLUGINS names
// "closinguser" and QT_PLUGIN_PATH holds the folder of its generic/ folder. It watches the modal
// windows of the process. The library's window it reports on stderr ("closing-user: window
// CAPTION at LEFT,TOP") and closes with F12, the menu command "Afsluiten", as a user would; any
// other modal window (a message box) it reports with its text and answers with Enter.

#include <QApplication>
#include <QGenericPlugin>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class ClosingUser : public QObject {
public:
    ClosingUser() {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &ClosingUser::look);
        timer->start(50);
    }

private:
    void look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        if (modal->objectName() != QLatin1String("Frm_Hoofd")) {
            answer(modal);
            return;
        }
        if (modal != seen_) {
            seen_ = modal;
            tries_ = 0;
            const QPoint at = modal->frameGeometry().topLeft();
            std::fprintf(stderr, "closing-user: window %s at %d,%d\n",
                         qPrintable(modal->windowTitle()), at.x(), at.y());
        }
        if (++tries_ > 40) { // two seconds of F12 without effect: give up on the window
            std::fprintf(stderr, "closing-user: the window did not close on F12\n");
            modal->hide();
            return;
        }
        press(modal, Qt::Key_F12);
    }

    static void answer(QWidget* box) {
        QString text;
        for (const QLabel* label : box->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                text += (text.isEmpty() ? QString() : QStringLiteral(" / ")) + label->text();
        std::fprintf(stderr, "closing-user: box %s\n", qPrintable(text.simplified()));
        press(box, Qt::Key_Return);
    }

    // Through the focus widget, so that the window's key preview and shortcuts see the key.
    static void press(QWidget* window, Qt::Key key) {
        if (!window->isActiveWindow()) {
            window->activateWindow();
            QCoreApplication::processEvents();
        }
        QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window;
        QTest::keyClick(target, key);
    }

    QPointer<QWidget> seen_;
    int tries_ = 0;
};

class ClosingUserPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ClosingUser.json")
public:
    // Qt owns what this returns and deletes it with the application object.
    QObject* create(const QString& key, const QString&) override {
        return key.compare(QLatin1String("closinguser"), Qt::CaseInsensitive) == 0 ? new ClosingUser
                                                                                   : nullptr;
    }
};

} // namespace

#include "ClosingUser.moc"
