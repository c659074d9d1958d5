// Build tool: writes an image of the resource bundle at the size the
// screen shows it.
//
//     screenartwork IN.png OUT.png WIDTH HEIGHT
//
// The language page's background is drawn 1134 x 2000 and always shown
// scaled onto the 272 x 480 page as the border image of a label. The
// bundle keeps it at that size and also carries this copy, made from it at
// every build, so that the program never has to decode the large picture
// (see preferScreenSizedArtwork). The copy is drawn the way the page draws
// the large picture, by a label with the same style sheet, so the page
// shows the very same pixels from it.
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: screenartwork IN.png OUT.png WIDTH HEIGHT\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps its runtime files in XDG_RUNTIME_DIR; without one it makes a
    // folder in the system's temporary folder and leaves it there. A build
    // tool leaves nothing outside the build tree: a private folder beside
    // the output serves for the run, and goes with it.
    std::unique_ptr<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime.reset(new QTemporaryDir(QFileInfo(QString::fromLocal8Bit(argv[2])).absolutePath() + "/.runtime-XXXXXX"));
        if (runtime->isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    QApplication app(argc, argv);
    const QString in = QString::fromLocal8Bit(argv[1]);
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    if (QImage(in).isNull() || width <= 0 || height <= 0) {
        std::fprintf(stderr, "screenartwork: cannot read %s\n", argv[1]);
        return 1;
    }
    QLabel label;
    label.setStyleSheet("border-image: url(" + in + ");");
    label.resize(width, height);
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // The picture alone: no window background under it.
    label.render(&out, QPoint(), QRegion(), QWidget::RenderFlags());
    if (!out.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "screenartwork: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
