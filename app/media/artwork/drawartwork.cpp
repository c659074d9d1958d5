// Draws the page artwork of the operator application: every image of the
// resource bundle's media/ folder, at its exact name and pixel size.
//
//     cmake --build build --target drawartwork
//     build/app/core/drawartwork app/media
//
// The images are plain shapes on the 272 x 480 portrait screen: dark
// backgrounds with a cream header band, cream and red outlines, simple
// icons. They carry no text: the pages put every text on top in the
// operator's language. The drawing uses no font and no random numbers, so
// the same Qt draws the same pixels.
#include <QColor>
#include <QDir>
#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cstdio>
#include <functional>

namespace {

const QColor cream(252, 240, 216);
const QColor red(220, 30, 30);
const QColor amber(245, 160, 20);
const QColor dark1(52, 58, 66);
const QColor dark2(26, 30, 36);
const QColor band(70, 78, 88);

QString outDir;
int failures = 0;

void save(const QImage &img, const QString &name)
{
    if (!img.save(outDir + "/" + name, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        ++failures;
    }
}

QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

void pen(QPainter &p, const QColor &c, double width)
{
    QPen pn(c, width);
    pn.setJoinStyle(Qt::RoundJoin);
    pn.setCapStyle(Qt::RoundCap);
    p.setPen(pn);
}

// ---------------------------------------------------------------- icons, drawn in a box

void iconArrow(QPainter &p, const QRectF &r, bool left, const QColor &c)
{
    const double cx = r.center().x(), cy = r.center().y(), s = std::min(r.width(), r.height()) * 0.3;
    QPolygonF tri;
    if (left)
        tri << QPointF(cx - s, cy) << QPointF(cx + s * 0.6, cy - s) << QPointF(cx + s * 0.6, cy + s);
    else
        tri << QPointF(cx + s, cy) << QPointF(cx - s * 0.6, cy - s) << QPointF(cx - s * 0.6, cy + s);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(tri);
}

void iconGrid(QPainter &p, const QRectF &r, const QColor &c, double width)
{
    pen(p, c, width);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    for (int i = 1; i < 3; ++i) {
        const double y = r.top() + r.height() * i / 3.0;
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    const double x = r.left() + r.width() / 2.0;
    p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
}

void iconCalculator(QPainter &p, const QRectF &r, const QColor &c)
{
    pen(p, c, 2);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 3, 3);
    const QRectF screen(r.left() + 4, r.top() + 4, r.width() - 8, r.height() * 0.25);
    p.drawRect(screen);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double top = screen.bottom() + 4, cell = (r.width() - 8) / 3.0, rowh = (r.bottom() - 4 - top) / 3.0;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawEllipse(QPointF(r.left() + 4 + cell * (col + 0.5), top + rowh * (row + 0.5)), 1.8, 1.8);
}

void iconWarning(QPainter &p, const QRectF &r, const QColor &c)
{
    QPolygonF tri;
    tri << QPointF(r.center().x(), r.top()) << QPointF(r.right(), r.bottom()) << QPointF(r.left(), r.bottom());
    pen(p, c, 2.5);
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(tri);
    pen(p, c, 3);
    p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.35), QPointF(r.center().x(), r.top() + r.height() * 0.68));
    p.drawPoint(QPointF(r.center().x(), r.top() + r.height() * 0.84));
}

void iconInfo(QPainter &p, const QRectF &r, const QColor &c)
{
    pen(p, c, 2.5);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    pen(p, c, 3.5);
    p.drawPoint(QPointF(r.center().x(), r.top() + r.height() * 0.28));
    p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.45), QPointF(r.center().x(), r.top() + r.height() * 0.75));
}

void iconGlobe(QPainter &p, const QRectF &r, const QColor &c)
{
    pen(p, c, 2);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    p.drawEllipse(QRectF(r.center().x() - r.width() * 0.22, r.top(), r.width() * 0.44, r.height()));
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    p.drawLine(QPointF(r.left() + r.width() * 0.1, r.top() + r.height() * 0.28),
               QPointF(r.right() - r.width() * 0.1, r.top() + r.height() * 0.28));
    p.drawLine(QPointF(r.left() + r.width() * 0.1, r.top() + r.height() * 0.72),
               QPointF(r.right() - r.width() * 0.1, r.top() + r.height() * 0.72));
}

void iconRuler(QPainter &p, const QRectF &r, const QColor &c)
{
    pen(p, c, 2);
    p.setBrush(Qt::NoBrush);
    const QRectF body(r.left(), r.center().y() - r.height() * 0.2, r.width(), r.height() * 0.4);
    p.drawRect(body);
    for (int i = 1; i < 8; ++i) {
        const double x = body.left() + body.width() * i / 8.0;
        p.drawLine(QPointF(x, body.top()), QPointF(x, body.top() + body.height() * (i % 2 ? 0.35 : 0.6)));
    }
}

void iconCheck(QPainter &p, const QRectF &r, const QColor &c)
{
    pen(p, c, 2.5);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    pen(p, c, 3.5);
    QPolygonF tick;
    tick << QPointF(r.left() + r.width() * 0.27, r.top() + r.height() * 0.52)
         << QPointF(r.left() + r.width() * 0.44, r.top() + r.height() * 0.70)
         << QPointF(r.left() + r.width() * 0.74, r.top() + r.height() * 0.32);
    p.drawPolyline(tick);
}

void iconDrop(QPainter &p, const QRectF &r, const QColor &fill, const QColor &line)
{
    QPainterPath drop;
    const double cx = r.center().x();
    drop.moveTo(cx, r.top());
    drop.cubicTo(QPointF(cx + r.width() * 0.15, r.top() + r.height() * 0.3), QPointF(r.right(), r.top() + r.height() * 0.5),
                 QPointF(r.right(), r.top() + r.height() * 0.68));
    drop.arcTo(QRectF(r.left(), r.top() + r.height() * 0.36, r.width(), r.height() * 0.64), 0, -180);
    drop.cubicTo(QPointF(r.left(), r.top() + r.height() * 0.5), QPointF(cx - r.width() * 0.15, r.top() + r.height() * 0.3),
                 QPointF(cx, r.top()));
    pen(p, line, 2);
    p.setBrush(fill);
    p.drawPath(drop);
}

void iconDrum(QPainter &p, const QRectF &r, const QColor &fill, const QColor &line)
{
    pen(p, line, 2);
    p.setBrush(fill);
    const double eh = r.height() * 0.3;
    QPainterPath body;
    body.moveTo(r.left(), r.top() + eh / 2);
    body.lineTo(r.left(), r.bottom() - eh / 2);
    body.arcTo(QRectF(r.left(), r.bottom() - eh, r.width(), eh), 180, 180);
    body.lineTo(r.right(), r.top() + eh / 2);
    body.arcTo(QRectF(r.left(), r.top(), r.width(), eh), 0, 180);
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(r.left(), r.top(), r.width(), eh));
    // Stirring blades.
    pen(p, line, 1.5);
    for (int i = 1; i < 4; ++i) {
        const double x = r.left() + r.width() * i / 4.0;
        p.drawLine(QPointF(x, r.top() + eh * 1.1), QPointF(x - r.width() * 0.08, r.bottom() - eh * 0.6));
    }
}

// ---------------------------------------------------------------- backgrounds

using Header = std::function<void(QPainter &, const QRectF &)>;

// No footer rule on a page.
const double noFooter = 0;
// A page whose title reaches into the top 44 pixels has no header band.
enum Band { headerBand, noHeaderBand };

// A page: dark gradient, a header band of 44 pixels with a cream rule, an
// icon at the right of the header and, when asked, a footer band under a
// cream rule at footerY. The rules lie where the pages put no text: the
// footer between a page's last texts and its bottom buttons.
QImage page(const Header &headerIcon, double footerY, Band top = headerBand)
{
    QImage img(272, 480, QImage::Format_ARGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 480);
    g.setColorAt(0, dark1);
    g.setColorAt(1, dark2);
    p.fillRect(img.rect(), g);
    pen(p, cream, 2);
    if (top == headerBand) {
        p.fillRect(QRectF(0, 0, 272, 44), band);
        p.drawLine(QPointF(0, 44), QPointF(272, 44));
    }
    if (footerY > 0) {
        p.fillRect(QRectF(0, footerY + 1, 272, 480 - footerY - 1), band);
        p.drawLine(QPointF(0, footerY), QPointF(272, footerY));
    }
    if (headerIcon)
        headerIcon(p, QRectF(226, 8, 28, 28));
    return img;
}

QImage scaledPage(const QImage &small, int w, int h)
{
    return small.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// ---------------------------------------------------------------- panels and buttons

// A panel of rows; with a title height, the box starts under the title,
// which the page writes on the open top of the panel.
QImage panel(int w, int h, const QColor &border, int rows, double title = 0)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    pen(p, border, 2);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRoundedRect(QRectF(1, 1 + title, w - 2, h - 2 - title), 6, 6);
    pen(p, QColor(border.red(), border.green(), border.blue(), 110), 1);
    for (int i = 1; i < rows; ++i) {
        const double y = 1 + (h - 2) * i / double(rows);
        p.drawLine(QPointF(8, y), QPointF(w - 8, y));
    }
    return img;
}

QImage backButton(const QColor &border, bool filled)
{
    QImage img = canvas(208, 36);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    pen(p, border, 3);
    p.setBrush(filled ? QColor(252, 240, 216, 235) : QColor(252, 240, 216, 200));
    p.drawRoundedRect(QRectF(1.5, 1.5, 205, 33), 5, 5);
    // The arrow keeps left of the return text, which is fitted to 80 % of
    // the button's width, centred: it starts at 21 pixels at the earliest.
    iconArrow(p, QRectF(2, 4, 18, 28), true, border == cream ? QColor(150, 40, 40) : red);
    return img;
}

QImage bar(int width)
{
    QImage img = canvas(width, 20);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 20);
    g.setColorAt(0, QColor(255, 120, 100));
    g.setColorAt(0.45, red);
    g.setColorAt(1, QColor(140, 10, 10));
    p.fillRect(img.rect(), g);
    p.fillRect(QRectF(0, 2, width, 2), QColor(255, 200, 190, 160));
    return img;
}

QImage icon54(const std::function<void(QPainter &, const QRectF &)> &draw)
{
    QImage img = canvas(54, 50);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    pen(p, cream, 2);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawRoundedRect(QRectF(1, 1, 52, 48), 6, 6);
    draw(p, QRectF(12, 9, 30, 32));
    return img;
}

}  // namespace

int main(int argc, char **argv)
{
    // Raster painting into images needs no window system.
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: drawartwork OUTPUT-FOLDER\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);

    // Backgrounds.
    {
        QImage img = page(nullptr, noFooter);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        iconDrum(p, QRectF(76, 120, 120, 110), QColor(0, 0, 0, 0), cream);
        iconDrop(p, QRectF(118, 240, 36, 52), red, red);
        save(img, "Avvio.png");
    }
    {
        // The footer rule runs between the captions of the drum and the
        // additive (down to y 412) and the icons under them (from y 413).
        QImage img = page(nullptr, 412);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRectF(0, 0, 272, 44), band);
        iconArrow(p, QRectF(0, 0, 71, 41), true, cream);
        iconCalculator(p, QRectF(86, 7, 24, 28), cream);
        iconGrid(p, QRectF(158, 9, 26, 24), cream, 2);
        iconArrow(p, QRectF(210, 0, 61, 41), false, cream);
        pen(p, cream, 2);
        p.drawLine(QPointF(0, 44), QPointF(272, 44));
        save(img, "SchermataDiLavoro.png");
    }
    save(page([](QPainter &p, const QRectF &r) { iconCalculator(p, r.adjusted(3, 0, -3, 0), cream); }, noFooter),
         "schermataDiCalcolo_no_Button.png");
    save(page([](QPainter &p, const QRectF &r) { iconGrid(p, r.adjusted(1, 3, -1, -3), cream, 2); }, noFooter),
         "schermataTabella_noButton.png");
    save(page([](QPainter &p, const QRectF &r) { iconWarning(p, r, red); }, noFooter), "SchermataErrore_b.png");
    // The engineering page's title runs from y 20 to 121.
    save(page(nullptr, noFooter, noHeaderBand), "sfondo.png");
    save(page([](QPainter &p, const QRectF &r) { iconInfo(p, r, cream); }, noFooter), "Disclaimer.png");
    save(page([](QPainter &p, const QRectF &r) { iconWarning(p, r, amber); }, 414), "TaraturaStart.png");
    {
        QImage img = page([](QPainter &p, const QRectF &r) { iconDrop(p, r.adjusted(5, 0, -5, 0), red, cream); }, noFooter);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // The trough of the progress bar (the bar images lie inside it).
        pen(p, cream, 2);
        p.setBrush(QColor(0, 0, 0, 90));
        p.drawRoundedRect(QRectF(30, 183, 209, 27), 4, 4);
        save(img, "TaraturaInCorso.png");
    }
    save(page([](QPainter &p, const QRectF &r) { iconCheck(p, r, cream); }, noFooter), "TaraturaEseguita.png");
    {
        // Drawn at screen size and scaled up to the artwork's size.
        QImage small = page([](QPainter &p, const QRectF &r) { iconGlobe(p, r, cream); }, noFooter);
        save(scaledPage(small, 1134, 2000), "Lingua.png");
    }
    save(page([](QPainter &p, const QRectF &r) { iconRuler(p, r, cream); }, noFooter), "UnitaDiMisura.png");

    // Panels and buttons.
    save(panel(208, 191, cream, 4), "schermataCalcolo_Risultati_noBck.png");
    // The recommended nozzle's title lies on the panel's top 18 pixels.
    save(panel(207, 56, cream, 1, 18), "UgelloConsigliato_noBck.png");
    save(backButton(cream, false), "backButton.png");
    save(backButton(cream, false), "backButton_unselected.png");
    save(backButton(red, true), "backButton_selected.png");

    // Icons.
    save(icon54([](QPainter &p, const QRectF &r) { iconDrop(p, r.adjusted(4, 0, -4, 0), red, cream); }), "AdditivoON.png");
    save(icon54([](QPainter &p, const QRectF &r) { iconDrum(p, r.adjusted(-2, 2, 2, -2), red, cream); }),
         "TamburoPosterioreON.png");
    save(icon54([](QPainter &p, const QRectF &r) { iconInfo(p, r.adjusted(0, 1, 0, -1), cream); }), "InfoOFF.png");
    save(icon54([](QPainter &p, const QRectF &r) { iconGlobe(p, r.adjusted(0, 1, 0, -1), cream); }), "LingueUnitaOFF.png");
    {
        QImage img = canvas(23, 24);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        iconGrid(p, QRectF(2, 3, 19, 18), cream, 1.5);
        save(img, "iconaTabella.png");
    }
    {
        QImage img = canvas(20, 21);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        pen(p, cream, 2.2);
        p.drawArc(QRectF(3, 4, 14, 14), 60 * 16, 280 * 16);
        QPolygonF head;
        head << QPointF(13.5, 1.5) << QPointF(16.5, 6.5) << QPointF(11, 7);
        p.setPen(Qt::NoPen);
        p.setBrush(cream);
        p.drawPolygon(head);
        save(img, "Azzera.png");
    }
    {
        QImage img = canvas(18, 20);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        pen(p, QColor(120, 60, 0), 1);
        p.setBrush(amber);
        p.drawRoundedRect(QRectF(2, 1.5, 14, 17), 2.5, 2.5);
        pen(p, QColor(60, 20, 0), 2);
        p.drawLine(QPointF(5, 14), QPointF(13, 14));
        p.drawLine(QPointF(9, 4.5), QPointF(9, 10.5));
        save(img, "SpiaRiserva.png");
    }
    {
        QImage img = canvas(18, 19);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        pen(p, red, 3);
        p.drawLine(QPointF(3, 3.5), QPointF(15, 15.5));
        p.drawLine(QPointF(15, 3.5), QPointF(3, 15.5));
        save(img, "CroceCancella.png");
    }

    // Progress bar images, one per 4 % step.
    static const int widths[25] = {6,   14,  22,  29,  37,  45,  53,  60,  68,  76,  84,  91, 99,
                                   107, 115, 122, 130, 138, 146, 153, 161, 169, 177, 185, 193};
    for (int k = 0; k < 25; ++k)
        save(bar(widths[k]), QString("bar%1.png").arg(k + 1));

    return failures == 0 ? 0 : 1;
}
