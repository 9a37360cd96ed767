// Counts, under callgrind, the instructions from opening a window to its first paint.
//
//   first_paint_probe window DIR CLIENT LIBRARY   the library's call for a client of the host
//                                                 database in DIR, as a host makes it
//   first_paint_probe bare                        a bare dialog with a tab widget, a table view,
//                                                 line edits, a text edit and three status bars
//
// The application object exists before the count starts, in both cases. The count starts just
// before the window is made and ends once the event that painted it has been handled (every
// child is painted in the same pass); the dump of that part is marked "first-paint". Then the
// window is closed and the probe ends. Run by dz_bench; on its own it just opens and closes.

#include "Dadudazeru.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <dlfcn.h>
#include <valgrind/callgrind.h>

namespace {

// Ends the count once the first paint of the top-level widget named `name` is done, then closes
// that widget.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QString name)
        : name_(std::move(name)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!done_ && event->type() == QEvent::Paint && watched->objectName() == name_) {
            done_ = true;
            QPointer<QWidget> window = qobject_cast<QWidget*>(watched);
            // Queued: it runs after the paint pass that this event belongs to.
            QTimer::singleShot(0, this, [window] {
                CALLGRIND_DUMP_STATS_AT("first-paint");
                CALLGRIND_STOP_INSTRUMENTATION;
                if (window)
                    window->close();
            });
        }
        return false;
    }

private:
    QString name_;
    bool done_ = false;
};

int bare(QApplication& app) {
    FirstPaint probe(QStringLiteral("BareDialog"));
    app.installEventFilter(&probe);
    CALLGRIND_START_INSTRUMENTATION;
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("BareDialog"));
    dialog.resize(632, 439);
    auto* layout = new QVBoxLayout(&dialog);
    auto* tabs = new QTabWidget(&dialog);
    layout->addWidget(tabs);

    auto* lines = new QWidget;
    auto* linesLayout = new QVBoxLayout(lines);
    auto* model = new QStandardItemModel(10, 4, lines);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 4; ++c)
            model->setItem(r, c, new QStandardItem(QStringLiteral("%1.%2").arg(r).arg(c)));
    auto* table = new QTableView(lines);
    table->setModel(model);
    linesLayout->addWidget(table);
    auto* memo = new QTextEdit(lines);
    memo->setPlainText(QStringLiteral("> Op basis van het inkomen bedraagt de drempel"));
    linesLayout->addWidget(memo);
    linesLayout->addWidget(new QStatusBar(lines));
    tabs->addTab(lines, QStringLiteral("Onderhoudskosten e.d."));

    auto* share = new QWidget;
    auto* shareLayout = new QVBoxLayout(share);
    shareLayout->addWidget(new QLineEdit(QStringLiteral("25"), share));
    shareLayout->addWidget(new QStatusBar(share));
    tabs->addTab(share, QStringLiteral("Aandeel in %"));

    auto* overview = new QWidget;
    auto* overviewLayout = new QVBoxLayout(overview);
    overviewLayout->addWidget(new QLineEdit(QStringLiteral("1.000"), overview));
    overviewLayout->addWidget(new QLineEdit(QStringLiteral("2.000"), overview));
    overviewLayout->addWidget(new QStatusBar(overview));
    tabs->addTab(overview, QStringLiteral("Overzicht"));

    dialog.exec();
    return 0;
}

int window(QApplication& /*app*/, const QString& dir, int client, const QString& library) {
    QTemporaryDir temp;
    if (!temp.isValid())
        return 2;
    const QString aliases = temp.filePath(QStringLiteral("aliases.conf"));
    const QString registry = temp.filePath(QStringLiteral("registry.reg"));
    {
        QFile f(aliases);
        if (!f.open(QIODevice::WriteOnly))
            return 2;
        f.write("VESK13=\"" + dir.toUtf8() + "\"\n");
        QFile r(registry);
        if (!r.open(QIODevice::WriteOnly))
            return 2;
        // The window at its design size, the size the bare dialog has: both paint the same area
        // and the fonts stay as designed.
        r.write("Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_CURRENT_USER\\Software\\Vesk\\V2013\\WindowInfo]\r\n"
                "\"Width\"=dword:00000278\r\n"
                "\"Height\"=dword:000001b7\r\n");
    }
    qputenv("DADUDAZERU_ALIASES", aliases.toUtf8());
    qputenv("DADUDAZERU_REGISTRY", registry.toUtf8());

    QMainWindow host;
    host.setGeometry(40, 40, 800, 600);
    host.show();
    void* handle = dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "first_paint_probe: %s\n", dlerror());
        return 2;
    }
    auto* entry = reinterpret_cast<GetPga_MonumentenFn>(dlsym(handle, "GetPga_Monumenten"));
    if (entry == nullptr)
        return 2;
    FirstPaint probe(QStringLiteral("Frm_Hoofd"));
    qApp->installEventFilter(&probe);
    const DzWindowPlacement placement{0, 0, 0, 0};
    std::int32_t result = 0;
    CALLGRIND_START_INSTRUMENTATION;
    entry(0, client, static_cast<std::uintptr_t>(host.winId()), &placement, &result);
    qApp->removeEventFilter(&probe);
    return result == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2 && args[1] == QLatin1String("bare"))
        return bare(app);
    if (args.size() == 5 && args[1] == QLatin1String("window"))
        return window(app, args[2], args[3].toInt(), args[4]);
    std::fprintf(stderr, "usage: first_paint_probe bare | window DIR CLIENT LIBRARY\n");
    return 2;
}
