#include "furniture/Glyphs.h"

#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QString>

QIcon ResourceIcon(const char* path) {
    // Images, not pixmaps, are kept: they need no application object and may outlive one.
    static QHash<QString, QImage> decoded;
    const QString name = QString::fromLatin1(path);
    auto found = decoded.find(name);
    if (found == decoded.end()) {
        QImageReader reader(name, "png");
        // The format is known; the reader must not look for a plug-in that claims the file.
        reader.setAutoDetectImageFormat(false);
        found = decoded.insert(name, reader.read());
    }
    if (found->isNull()) {
        return {};
    }
    return QIcon(QPixmap::fromImage(*found));
}
