// vorn-icons: writes the application icon into an icon-theme folder: scalable/apps/<id>.svg and
// <n>x<n>/apps/<id>.png for each size given.
// Usage: vorn-icons <theme folder> <icon id> <size>...
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

#include "ui/AppIconArt.h"

// Returns 2 for bad arguments and 1 when a file cannot be written. Sizes are handled in turn, so
// files written before a failure stay in place.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: vorn-icons <theme folder> <icon id> <size>...\n");
        return 2;
    }
    const QDir theme(QString::fromLocal8Bit(argv[1]));
    const QString id = QString::fromLocal8Bit(argv[2]);
    // mkpath also succeeds for an existing folder. An empty result means failure, and callers must
    // test it before writing, since the joined path would otherwise start at the root folder.
    auto folder = [&theme](const QString& sub) {
        const QString path = theme.filePath(sub + QStringLiteral("/apps"));
        return QDir().mkpath(path) ? path : QString();
    };
    const QString scalable = folder(QStringLiteral("scalable"));
    QFile svg(scalable + QLatin1Char('/') + id + QStringLiteral(".svg"));
    if (scalable.isEmpty() || !svg.open(QIODevice::WriteOnly) || svg.write(vorn_icon::Svg()) < 0) {
        std::fprintf(stderr, "vorn-icons: cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        // toInt gives 0 for text that is not a number, so the range test catches that too; "48"
        // leads to 48x48/apps.
        const int size = QByteArray(argv[i]).toInt();
        if (size <= 0 || size > 4096) {
            std::fprintf(stderr, "vorn-icons: bad size %s\n", argv[i]);
            return 2;
        }
        const QString dir = folder(QStringLiteral("%1x%1").arg(size));
        const QString file = dir + QLatin1Char('/') + id + QStringLiteral(".png");
        if (dir.isEmpty() || !vorn_icon::Render(size).save(file, "PNG")) {
            std::fprintf(stderr, "vorn-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
