// The operator application on the terminal's 272 x 480 screen, as a
// translator or reviewer would look at it: MainWindow on the simulated
// terminal shows every page with live-like data, in each of the six
// languages and both unit systems. Each view is rendered to a PNG file in
// the board's folder (renders/PAGE-LANGUAGE-UNIT.png) and checked:
//   - no text is cut by its widget, by any of its parents or by the edge
//     of the 272 x 480 screen (a scroll area's contents only where they
//     scroll out of view);
//   - a wrapped text breaks no word that fits a line (a path, an address),
//     and starts no line with a mark that belongs to the word before it
//     (: ; ! ? and the closing guillemet);
//   - every text is drawn in the bundled face, every character of it too
//     (its spaces included);
//   - a text whose font the page fits to it is at least 8 points;
//   - no two visible texts overlap;
//   - no line or edge of the artwork, a frame or a marker runs through a
//     text.
// No problem is excused.
// The program starts as mzrviewer does (one point is one pixel), in an
// environment that asks Qt for another dpi and for scaling.
#include "avvio.h"
#include "avvisoInizioRiscaldamento.h"
#include "avvisoInizioTaratura.h"
#include "boardfiles.h"
#include "mainwindow.h"
#include "pagetest.h"
#include "schermataAttesaRiscaldamento.h"
#include "schermataAttesaTaratura.h"
#include "schermataCalcolo.h"
#include "schermataDiLavoro.h"
#include "schermataDisclaimerLicense.h"
#include "schermataEngineeringDiagnostic.h"
#include "schermataErrori.h"
#include "schermataTabella.h"
#include "schermataTaraturaTerminata.h"
#include "selezioneLingua.h"
#include "selezioneUnitaDiMisura.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPushButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>  // Qt::mightBeRichText
#include <QTextLayout>
#include <QTimer>
#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

const int kMinFittedPointSize = 8;

// ---------------------------------------------------------------- what the pages fit

// Widgets whose font size the pages fit to their text (resizeObjectFont),
// by page class; "*" stands for every label of the page but its background.
const QMap<QString, QSet<QString>> &fittedWidgets()
{
    static const QMap<QString, QSet<QString>> fitted = {
        {"schermataDiLavoro",
         {"eseguiTaraturaRiscaldamentoLabel", "eseguiTaraturaRiscaldamentoValueLabel", "portataDesiderataLabel",
          "portataDesiderataUnitLabel", "letturaDatiTitoloLabel", "portataEffettivaLabel",
          "portataEffettivaUnitLabel", "dati_1_UnitLabel", "a_dati_1_Label", "b_dati_1_Label", "dati_2_UnitLabel",
          "a_dati_2_Label", "b_dati_2_Label", "erroriRiscontratiTitoloLabel", "erroriLabel", "tamburoLabel",
          "posterioreLabel", "additivoLabel", "portataDesiderataValueLabel", "portataEffettivaValueLabel",
          "dati1ValueLabel", "dati2ValueLabel", "erroriValueLabel"}},
        {"schermataCalcolo",
         {"calcolaPortataDesiderataTitleLabel", "percentAdditivoLabel", "additivoValueLabel",
          "selezionaInBaseAllaProfTitleLabel", "profondita3cmLabel", "profondita3cmUnitLabel",
          "profondita3cmValueLabel", "profondita5cmLabel", "profondita5cmUnitLabel", "profondita5cmValueLabel",
          "profondita7cmLabel", "profondita7cmUnitLabel", "profondita7cmValueLabel", "profondita10cmLabel",
          "profondita10cmUnitLabel", "profondita10cmValueLabel", "ritorna_a_Taratura_PushButton",
          "ritorna_a_Lavoro_PushButton"}},
        {"schermataTabella",
         {"verificaTramiteTabellaTitleLabel", "titoloTabellaLabel", "tabellaColonnaPortataLabel",
          "tabellaColonnaDiametroLabel", "riga1_PortataLabel", "riga2_PortataLabel", "riga3_PortataLabel",
          "riga4_PortataLabel", "riga1_DiametroLabel", "riga2_DiametroLabel", "riga3_DiametroLabel",
          "riga4_DiametroLabel", "paginaLabel", "ritorna_a_Taratura_PushButton", "ritorna_a_Lavoro_PushButton"}},
        {"schermataErrori",
         {"erroriRilevatiTitleLabel", "erroreLabel", "cancellaErroreLabel", "ritorna_a_Lavoro_PushButton"}},
        {"schermataEngineeringDiagnostic", {"*"}},
        {"schermataTaraturaTerminata",
         {"taraturaEseguitaTitleLabel", "valoreRiscontratoLabel", "valoreRiscontratoValueLabel",
          "inserisciCalcolaLabel", "portataDesiderataLabel", "portataDesiderataUnitLabel",
          "portataDesiderataValueLabel", "calcolaPortataDesiderataLabel", "calcolaPortataDesiderataUnitLabel",
          "calcolaValueLabel", "ugelloConsigliatoValueLabel", "ritornaPushButton"}},
        {"schermataAttesaTaratura", {"titoloLabel"}},
        {"schermataAttesaRiscaldamento", {"titoloLabel"}},
    };
    return fitted;
}

bool isFitted(const QWidget *page, const QWidget *w)
{
    const QSet<QString> names = fittedWidgets().value(page->metaObject()->className());
    if (names.contains("*"))
        return qobject_cast<const QLabel *>(w) != nullptr && w->objectName() != "bckLabel";
    return names.contains(w->objectName());
}

// ---------------------------------------------------------------- where texts are drawn

const QRect kScreen(0, 0, 272, 480);

QString describe(const QRect &r)
{
    return QString("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// One text as a widget draws it, in page coordinates.
struct DrawnText {
    QString name;
    QString text;
    QRect widget;  // the widget's rectangle
    QRect clip;    // where the widget shows: its rectangle within every ancestor and the screen
    QRect room;    // where its text must fit: the same, but not cut along a scroll area's direction
    QString cutBy; // what sets room's edges, for the report
    QRect ink;     // the pixels the text colours in its widget; empty when none
    QRect whole;   // the pixels it would colour if nothing clipped it
    QStringList brokenWords;  // words a wrapped text breaks across lines
    QStringList markedLines;  // lines of a wrapped text that start with a mark
    QFont font;
    int pointSize = 0;
    bool fitted = false;
};

// The rectangle and flags with which QLabel draws its plain text.
QRect labelTextRect(const QLabel *l, int *flags)
{
    QRect cr = l->contentsRect();
    const int margin = l->margin();
    cr.adjust(margin, margin, -margin, -margin);
    int align = QStyle::visualAlignment(Qt::LeftToRight, l->alignment());
    if (l->wordWrap())
        align |= Qt::TextWordWrap;
    int indent = l->indent();
    if (indent < 0 && l->frameWidth() != 0)
        indent = l->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin;
    if (indent > 0) {
        if (align & Qt::AlignLeft)
            cr.setLeft(cr.left() + indent);
        if (align & Qt::AlignRight)
            cr.setRight(cr.right() - indent);
        if (align & Qt::AlignTop)
            cr.setTop(cr.top() + indent);
        if (align & Qt::AlignBottom)
            cr.setBottom(cr.bottom() - indent);
    }
    *flags = align | Qt::TextForceLeftToRight;
    return cr;
}

// The rectangle and flags with which a push button draws its text: in its
// contents, inside the border of its style sheet, vertically centred and
// horizontally as the style sheet's text-align says (centred by default).
QRect buttonTextRect(const QPushButton *b, int *flags)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.features = b->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
    int horizontal = Qt::AlignHCenter;
    const QRegularExpressionMatch align =
        QRegularExpression("text-align\\s*:\\s*(left|right|center)").match(b->styleSheet());
    if (align.hasMatch())
        horizontal = align.captured(1) == "left" ? Qt::AlignLeft
                                                 : align.captured(1) == "right" ? Qt::AlignRight : Qt::AlignHCenter;
    *flags = Qt::AlignVCenter | horizontal | Qt::TextShowMnemonic;
    return b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
}

// Faint edge pixels of the antialiasing do not count as ink.
const int kInkAlpha = 96;

// The pixels that text colours when drawn into rect with flags in w's font
// and at w's dpi, in w's coordinates; empty when it colours none. QPainter
// clips a text that does not fit its rectangle unless told not to.
QRect inkOf(const QWidget *w, const QRect &rect, int flags, const QString &text)
{
    const QFontMetrics fm = w->fontMetrics();
    const int pad = fm.height();
    const QRect area = fm.boundingRect(rect, flags | Qt::TextDontClip, text)
                           .united(w->rect())
                           .adjusted(-pad, -pad, pad, pad);
    QImage img(area.size(), QImage::Format_ARGB32_Premultiplied);
    img.setDotsPerMeterX(qRound(w->logicalDpiX() / 0.0254));
    img.setDotsPerMeterY(qRound(w->logicalDpiY() / 0.0254));
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setFont(w->font());
    p.setPen(Qt::black);
    p.translate(-area.topLeft());
    p.drawText(rect, flags, text);
    p.end();

    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (qAlpha(line[x]) < kInkAlpha)
                continue;
            left = qMin(left, x);
            right = qMax(right, x);
            top = qMin(top, y);
            bottom = qMax(bottom, y);
        }
    }
    if (right < 0)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom)).translated(area.topLeft());
}

// Marks that close what comes before them: a line that starts with one
// has lost it to the line above (French sets a space before them, which
// must be a no-break space).
bool isClosingMark(QChar c)
{
    return c == QLatin1Char(':') || c == QLatin1Char(';') || c == QLatin1Char('!') || c == QLatin1Char('?') ||
           c == QChar(0x00BB);
}

// How a text wrapped into rect in w's font breaks its lines, as QPainter
// lays it out. *broken: the words it breaks across two lines although they
// would fit a line of their own. A break after a hyphen keeps the word
// readable; any other break inside a word (Qt also breaks after a slash)
// cuts a path or an address in two. *marked: the lines that start with a
// closing mark (": le terminal affiche la").
void wrapFaultsOf(QWidget *w, const QRect &rect, int flags, const QString &text, QStringList *broken,
                  QStringList *marked)
{
    if ((flags & Qt::TextWordWrap) == 0)
        return;
    QString t = text;
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(t, w->font(), w);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(rect.width());
        const int at = line.textStart();
        if (at < t.size() && isClosingMark(t.at(at)))
            *marked << t.mid(at, line.textLength()).trimmed();
        if (at == 0 || t.at(at - 1).isSpace() || t.at(at - 1) == QLatin1Char('-'))
            continue;
        int from = at, to = at;
        while (from > 0 && !t.at(from - 1).isSpace())
            --from;
        while (to < t.size() && !t.at(to).isSpace())
            ++to;
        if (QFontMetricsF(w->font(), w).horizontalAdvance(t.mid(from, to - from)) <= rect.width())
            *broken << t.mid(from, at - from) + " | " + t.mid(at, to - at);
    }
    layout.endLayout();
}

QRect inPage(const QWidget *w, const QWidget *page) { return QRect(w->mapTo(page, QPoint(0, 0)), w->size()); }

// The screen in page coordinates (the page's window fills the screen).
QRect screenInPage(const QWidget *page)
{
    return kScreen.translated(-page->mapTo(page->window(), QPoint(0, 0)));
}

// Where w shows, and where its text must fit: w's rectangle within each
// ancestor up to the page, the page and the screen. Inside a scroll area
// (these scroll vertically only) a text may run past the viewport and
// everything around it upwards and downwards, where the operator scrolls
// it into view: there the room keeps its widget's top and bottom. cutBy
// names every rectangle that makes the room smaller than the widget.
void clipOf(const QWidget *w, const QWidget *page, QRect *clip, QRect *room, QString *cutBy)
{
    const QRect own = inPage(w, page);
    *clip = own;
    *room = own;
    cutBy->clear();
    bool scrolled = false;
    auto cut = [&](const QRect &r, const QString &what) {
        *clip &= r;
        QRect across = r;
        if (scrolled) {
            across.setTop(room->top());
            across.setBottom(room->bottom());
        }
        if (!across.contains(*room)) {
            *room &= across;
            *cutBy += (cutBy->isEmpty() ? "" : ", ") + what + " " + describe(r);
        }
    };
    for (const QWidget *a = w->parentWidget(); a != nullptr; a = a->parentWidget()) {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(a->parentWidget());
        if (area != nullptr && area->viewport() == a && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            scrolled = true;
        const QString name = a->objectName().isEmpty() ? QString(a->metaObject()->className()) : a->objectName();
        cut(inPage(a, page), (a == page ? "the page " : "parent ") + name);
        if (a == page)
            break;
    }
    cut(screenInPage(page), "the screen");
}

// Every text the visible labels and push buttons of a page draw.
std::vector<DrawnText> drawnTexts(QWidget *page)
{
    std::vector<DrawnText> out;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(page) || w->width() <= 0 || w->height() <= 0)
            continue;
        QString text;
        QRect rect;
        int flags = 0;
        if (auto *l = qobject_cast<QLabel *>(w)) {
            text = l->text();
            if (text.isEmpty())
                continue;
            const bool rich =
                l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
            EXPECT_FALSE(rich) << qPrintable(w->objectName()) << ": rich text is not checked";
            rect = labelTextRect(l, &flags);
        } else if (auto *b = qobject_cast<QPushButton *>(w)) {
            text = b->text();
            if (text.isEmpty())
                continue;
            rect = buttonTextRect(b, &flags);
        } else {
            continue;
        }
        DrawnText d;
        d.name = w->objectName();
        d.text = text;
        d.widget = inPage(w, page);
        clipOf(w, page, &d.clip, &d.room, &d.cutBy);
        const QRect ink = inkOf(w, rect, flags, text);
        const QRect whole = inkOf(w, rect, flags | Qt::TextDontClip, text);
        d.ink = ink.isNull() ? QRect() : ink.translated(d.widget.topLeft()) & d.widget;
        d.whole = whole.isNull() ? QRect() : whole.translated(d.widget.topLeft());
        wrapFaultsOf(w, rect, flags, text, &d.brokenWords, &d.markedLines);
        d.font = w->font();
        d.pointSize = w->font().pointSize();
        d.fitted = isFitted(page, w);
        out.push_back(d);
    }
    return out;
}

// ---------------------------------------------------------------- the bundled face

// The face the application bundles, as a font file of its own.
const QRawFont &bundledFace()
{
    static const QRawFont face = [] {
        QFile f(":/font/DINPro-Bold.ttf");
        return f.open(QIODevice::ReadOnly) ? QRawFont(f.readAll(), 12) : QRawFont();
    }();
    return face;
}

// True when Qt draws with the bundled face: the same font file, known by
// its header table (the file's checksum and dates) and its naming table
// (family, style and full names). The family name QRawFont reports is the
// one the widget asked for, whatever face Qt found for it.
bool isBundledFace(const QRawFont &raw)
{
    const QRawFont &bundled = bundledFace();
    return raw.isValid() && bundled.isValid() && raw.fontTable("head") == bundled.fontTable("head") &&
           raw.fontTable("name") == bundled.fontTable("name");
}

// The characters of text that the face has no glyph for: Qt takes those
// from another font. Line breaks and other controls draw nothing; a space
// (the no-break space of the French texts too) is drawn like any letter.
QString missingCharacters(const QRawFont &raw, const QString &text)
{
    QString missing;
    for (const uint c : text.toUcs4()) {
        const QChar::Category kind = QChar::category(c);
        if (kind == QChar::Other_Control || kind == QChar::Separator_Line || kind == QChar::Separator_Paragraph)
            continue;
        if (!raw.supportsCharacter(c) && !missing.contains(QString::fromUcs4(&c, 1)))
            missing += QString::fromUcs4(&c, 1);
    }
    return missing;
}

// ---------------------------------------------------------------- the check

// The page as drawn without its texts: the artwork, frames and boxes that
// lie behind them.
QImage withoutTexts(QWidget *page)
{
    std::vector<std::pair<QLabel *, QString>> labels;
    std::vector<std::pair<QPushButton *, QString>> buttons;
    for (QLabel *l : page->findChildren<QLabel *>()) {
        labels.emplace_back(l, l->text());
        l->setText(QString());
    }
    for (QPushButton *b : page->findChildren<QPushButton *>()) {
        buttons.emplace_back(b, b->text());
        b->setText(QString());
    }
    const QImage img = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (auto &l : labels)
        l.first->setText(l.second);
    for (auto &b : buttons)
        b.first->setText(b.second);
    return img;
}

// True when something behind a text changes sharply inside the text's
// pixels: a line or an edge of the artwork or of a frame runs through it.
// The backgrounds themselves are flat or gently shaded.
const int kEdgeStep = 32;
bool crossed(const QImage &behind, const QRect &r)
{
    auto step = [](QRgb a, QRgb b) {
        return qMax(qMax(qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b))), qAbs(qBlue(a) - qBlue(b)));
    };
    const QRect in = r & behind.rect();
    for (int y = in.top(); y <= in.bottom(); ++y) {
        for (int x = in.left(); x <= in.right(); ++x) {
            const QRgb here = behind.pixel(x, y);
            if ((x < in.right() && step(here, behind.pixel(x + 1, y)) > kEdgeStep) ||
                (y < in.bottom() && step(here, behind.pixel(x, y + 1)) > kEdgeStep))
                return true;
        }
    }
    return false;
}

// Every problem of a page as drawn, described with its measurements.
QStringList layoutProblems(QWidget *page)
{
    QStringList problems;
    const std::vector<DrawnText> texts = drawnTexts(page);
    const QImage behind = withoutTexts(page);
    for (const DrawnText &d : texts) {
        if (!d.ink.isEmpty() && crossed(behind, d.ink & d.clip))
            problems << QString("%1 \"%2\": a line or edge behind the text %3")
                            .arg(d.name, d.text, describe(d.ink & d.clip));
    }
    for (const DrawnText &d : texts) {
        const QRawFont face = QRawFont::fromFont(d.font);
        if (!isBundledFace(face))
            problems << QString("%1 \"%2\": drawn in %3 %4, not in the bundled %5 %6")
                            .arg(d.name, d.text, face.familyName(), face.styleName(), bundledFace().familyName(),
                                 bundledFace().styleName());
        else if (!missingCharacters(face, d.text).isEmpty())
            problems << QString("%1 \"%2\": the bundled face has no \"%3\"")
                            .arg(d.name, d.text, missingCharacters(face, d.text));
        if (d.fitted && d.pointSize < kMinFittedPointSize)
            problems << QString("%1 \"%2\": fitted to %3 pt").arg(d.name, d.text).arg(d.pointSize);
        for (const QString &word : d.brokenWords)
            problems << QString("%1: the word \"%2\" is broken across two lines").arg(d.name, word);
        for (const QString &line : d.markedLines)
            problems << QString("%1: the line \"%2\" starts with \"%3\"").arg(d.name, line, line.left(1));
        if (d.whole.isEmpty())
            continue;
        // A glyph may reach one pixel past its widget (the tail of a j at
        // the start of a line): nothing of the text is lost.
        if (!d.ink.adjusted(-1, 0, 1, 0).contains(d.whole))
            problems << QString("%1 \"%2\": text %3 is cut by its widget %4 to %5")
                            .arg(d.name, d.text, describe(d.whole), describe(d.widget), describe(d.ink));
        else if (!(d.ink & d.room).adjusted(-1, 0, 1, 0).contains(d.whole))
            problems << QString("%1 \"%2\": text %3 is cut to %4 by %5")
                            .arg(d.name, d.text, describe(d.whole), describe(d.ink & d.room), d.cutBy);
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        for (size_t j = i + 1; j < texts.size(); ++j) {
            const QRect a = texts[i].ink & texts[i].clip;
            const QRect b = texts[j].ink & texts[j].clip;
            if (a.isEmpty() || b.isEmpty() || !a.intersects(b))
                continue;
            problems << QString("%1 \"%2\" %3 and %4 \"%5\" %6 overlap")
                            .arg(texts[i].name, texts[i].text, describe(a), texts[j].name, texts[j].text,
                                 describe(b));
        }
    }
    return problems;
}

// ---------------------------------------------------------------- the application with live data

// The implement at work: drum and additive on, the additive a little under
// its desired flow rate (the spray warning raised), counters of a season.
void liveData(tsData &d)
{
    d.portataDesiderata = 650;
    d.actualRatio = 520;
    d.chemPart = 4213;          // 42.13 l
    d.distPart = 1873450;       // 18734.50 m
    d.chemTotal = 1268470;      // 12684.70 l
    d.discTotal = 56234500;     // 562345.00 m
    d.recyclHours = 1234;       // 123.4 h
    d.totalHours = 28765;       // 2876.5 h
    d.mixState = 1;
    d.sprayState = 2;
    d.calMode = 0;
    d.calBoot = 0;
    d.calStatus = 60;
    d.calValue = 1875;          // 18.75
    d.calPortataDesiderata = -10;
    const int leds[8] = {1, 1, 1, 1, 1, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        d.speedLed[i] = leds[i];
    for (int i = 0; i < 36; ++i)
        d.errors[i] = 0;
    d.errors[13] = 1;
    d.lowLAlarm = 0;
    d.sprayWarnLow = 1;
    d.sprayWarnHigh = 0;
    d.sprayWarmUp = 0;
    d.sprayWarmTime = 0;
    d.sprayWarmComp = 45;
    d.speedHz = 118;
    d.speedMmin = 10500;        // 105.00 m/min
    d.flowHz = 412;
    d.flowLpm = 5460;           // 54.60 l/min
    d.tsSpray = 1;
    d.svSpray = 128;
    d.svMix = 255;
}

// MainWindow as the program builds it, with the data pushed as from the
// implement; the supervision timers are stopped, so nothing falls back to
// "no data" while the views are taken.
class App
{
public:
    App() : window_(new MainWindow)
    {
        for (QTimer *t : {w().timerRxImplementControl, w().timerRxWorkControl1, w().timerRxWorkControl2,
                          w().timerRxHoursCounter, w().timerRxCalibration1, w().timerRxCalibration2,
                          w().timerRxLevelTimeout, w().timerRxEngineeringDiagnostic1,
                          w().timerRxEngineeringDiagnostic2, w().timerRxDM1, w().timerHoldMixSv,
                          w().timerHoldSpraySv, w().timerHoldSprayTs, w().timerTaraturaPoll,
                          w().timerRiscaldamentoPoll})
            t->stop();
        liveData(w().stateData);
        push();
    }
    MainWindow &w() { return *window_; }
    void push() { w().slotSetData(w().stateData); }

private:
    std::unique_ptr<MainWindow> window_;
};

// A view: its name and how to bring it on the screen; returns the page.
struct View {
    QString name;
    std::function<QWidget *(App &)> show;
};

template <class Page>
void press(Page *page, int key, int times = 1)
{
    pagetest::press(*page, key, times);
}

void scrollToEnd(QWidget *page, const std::function<void()> &up)
{
    QScrollArea *area = page->findChild<QScrollArea *>();
    ASSERT_NE(area, nullptr);
    QScrollBar *bar = area->verticalScrollBar();
    for (int i = 0; i < 1000 && bar->value() < bar->maximum(); ++i)
        up();
}

std::vector<View> views()
{
    std::vector<View> v;
    v.push_back({"avvio", [](App &a) -> QWidget * {
                     a.w().slowShowSchermataDiLavoroPage();
                     a.w().schermataDiLavoroPage->hideCustom();
                     a.w().avvioPage->setVisible(true);
                     return a.w().avvioPage;
                 }});
    v.push_back({"selezioneLingua", [](App &a) -> QWidget * {
                     a.w().slowShowSelezioneLinguaPage();
                     return a.w().selezioneLinguaPage;
                 }});
    v.push_back({"selezioneUnitaDiMisura", [](App &a) -> QWidget * {
                     a.w().slowShowSelezioneUnitPage();
                     return a.w().selezioneUnitaDiMisuraPage;
                 }});
    const char *dataSets[] = {"parziali", "totali", "ore"};
    for (int set = 0; set < 3; ++set) {
        v.push_back({QString("schermataDiLavoro_") + dataSets[set], [set](App &a) -> QWidget * {
                         a.w().slowShowSchermataDiLavoroPage();
                         schermataDiLavoro *page = a.w().schermataDiLavoroPage;
                         // The data set outlives the page's showings.
                         for (int i = 0; i < 3 && page->dataSet != set; ++i)
                             press(page, Qt::Key_F1);
                         EXPECT_EQ(page->dataSet, set);
                         page->slotShowPage();
                         return page;
                     }});
    }
    v.push_back({"avvisoInizioTaratura", [](App &a) -> QWidget * {
                     a.w().slowShowAvvisoInizioTaraturaPage();
                     return a.w().avvisoInizioTaraturaPage;
                 }});
    v.push_back({"avvisoInizioTaratura_fine", [](App &a) -> QWidget * {
                     a.w().slowShowAvvisoInizioTaraturaPage();
                     avvisoInizioTaratura *page = a.w().avvisoInizioTaraturaPage;
                     scrollToEnd(page, [page] { press(page, Qt::Key_Up); });
                     return page;
                 }});
    v.push_back({"avvisoInizioRiscaldamento", [](App &a) -> QWidget * {
                     a.w().slowShowAvvisoInizioRiscaldamentoPage();
                     return a.w().avvisoInizioRiscaldamentoPage;
                 }});
    v.push_back({"avvisoInizioRiscaldamento_fine", [](App &a) -> QWidget * {
                     a.w().slowShowAvvisoInizioRiscaldamentoPage();
                     avvisoInizioRiscaldamento *page = a.w().avvisoInizioRiscaldamentoPage;
                     scrollToEnd(page, [page] { press(page, Qt::Key_Up); });
                     return page;
                 }});
    v.push_back({"schermataAttesaTaratura", [](App &a) -> QWidget * {
                     a.w().slowShowAttresaTaraturaPage();
                     a.w().stateData.calStatus = 60;
                     a.push();
                     return a.w().schermataAttesaTaraturaPage;
                 }});
    v.push_back({"schermataAttesaRiscaldamento", [](App &a) -> QWidget * {
                     a.w().slowShowAttresaRiscaldamentoPage();
                     a.w().stateData.sprayWarmComp = 45;
                     a.push();
                     return a.w().schermataAttesaRiscaldamentoPage;
                 }});
    v.push_back({"schermataDisclaimerLicense_avviso", [](App &a) -> QWidget * {
                     a.w().slowShowDisclaimerLicensePage(0, false);
                     return a.w().schermataDisclaimerLicensePage;
                 }});
    v.push_back({"schermataDisclaimerLicense_licenza", [](App &a) -> QWidget * {
                     a.w().slowShowDisclaimerLicensePage(1, false);
                     return a.w().schermataDisclaimerLicensePage;
                 }});
    v.push_back({"schermataDisclaimerLicense_licenza_fine", [](App &a) -> QWidget * {
                     a.w().slowShowDisclaimerLicensePage(1, false);
                     schermataDisclaimerLicense *page = a.w().schermataDisclaimerLicensePage;
                     scrollToEnd(page, [page] { press(page, Qt::Key_Up); });
                     return page;
                 }});
    v.push_back({"schermataTaraturaTerminata", [](App &a) -> QWidget * {
                     a.w().stateData.calStatus = 100;
                     a.push();
                     a.w().slowShowTaraturaTerminataPage();
                     schermataTaraturaTerminata *page = a.w().schermataTaraturaTerminataPage;
                     // The desired flow rate entered, the recommended nozzle shown.
                     press(page, Qt::Key_Up);
                     press(page, Qt::Key_Return);
                     press(page, Qt::Key_Up, 45);
                     press(page, Qt::Key_Return);
                     page->slotShowPage();
                     return page;
                 }});
    v.push_back({"schermataCalcolo", [](App &a) -> QWidget * {
                     a.w().slowShowCalcoloPageFromCalibrationPage();
                     schermataCalcolo *page = a.w().schermataCalcoloPage;
                     // 2.5 % entered and confirmed: the four results shown.
                     press(page, Qt::Key_Up);
                     press(page, Qt::Key_Return);
                     press(page, Qt::Key_Up, 25);
                     press(page, Qt::Key_Return);
                     page->slotShowPage();
                     return page;
                 }});
    for (int table = 0; table < 3; ++table) {
        v.push_back({QString("schermataTabella_%1").arg(QChar('A' + table)), [table](App &a) -> QWidget * {
                         a.w().slotShowTabellaPageFromCalibrationPage();
                         schermataTabella *page = a.w().schermataTabellaPage;
                         for (int i = 0; i < 3 && page->tableIndex != table; ++i)
                             press(page, Qt::Key_F1);
                         EXPECT_EQ(page->tableIndex, table);
                         page->slotShowPage();
                         return page;
                     }});
    }
    // The fault list with each fault the implement can raise.
    for (int fault = 4; fault < 16; ++fault) {
        v.push_back({QString("schermataErrori_%1").arg(fault, 2, 10, QChar('0')), [fault](App &a) -> QWidget * {
                         for (int i = 0; i < 36; ++i)
                             a.w().stateData.errors[i] = i == fault ? 1 : 0;
                         a.push();
                         a.w().slotShowErroriPage();
                         a.w().schermataErroriPage->slotShowPage();
                         return a.w().schermataErroriPage;
                     }});
    }
    v.push_back({"schermataEngineeringDiagnostic", [](App &a) -> QWidget * {
                     a.w().slotShowEngineeringDiagnosticPage();
                     return a.w().schermataEngineeringDiagnosticPage;
                 }});
    return v;
}

QString renderDir() { return QString::fromLocal8Bit(qgetenv("SIMBOARD_DIR")) + "/renders"; }

// ---------------------------------------------------------------- the tests

struct Setting {
    const char *language;
    const char *unit;
};

void PrintTo(const Setting &s, std::ostream *os) { *os << s.language << " " << s.unit; }

class Layout : public ::testing::TestWithParam<Setting>
{
};

TEST_P(Layout, EveryPageFitsTheScreen)
{
    const QString language = GetParam().language, unit = GetParam().unit;
    boardfiles::setLanguage(language);
    boardfiles::setUnits(unit);
    boardfiles::writeText("/opt/discLic.cfg", "");
    ASSERT_TRUE(QDir().mkpath(renderDir()));

    App app;
    for (const View &view : views()) {
        SCOPED_TRACE(qPrintable(view.name));
        QWidget *page = view.show(app);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->isVisible());
        // Layouts (the notes' scroll areas) settle on posted events.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        const QString file = QString("%1/%2-%3-%4.png").arg(renderDir(), view.name, language, unit);
        EXPECT_TRUE(page->grab().save(file, "PNG")) << qPrintable(file);
        for (const QString &p : layoutProblems(page))
            ADD_FAILURE() << qPrintable(view.name + ": " + p);
        page->setVisible(false);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, Layout,
                         ::testing::Values(Setting{"it", "SI"}, Setting{"it", "US"}, Setting{"en", "SI"},
                                           Setting{"en", "US"}, Setting{"de", "SI"}, Setting{"de", "US"},
                                           Setting{"fr", "SI"}, Setting{"fr", "US"}, Setting{"sp", "SI"},
                                           Setting{"sp", "US"}, Setting{"pt", "SI"}, Setting{"pt", "US"}),
                         [](const ::testing::TestParamInfo<Setting> &info) {
                             return std::string(info.param.language) + "_" + info.param.unit;
                         });

// The environment asks for 120 dpi and a scale of 2; the start-up still
// gives one point per pixel and one device pixel per pixel.
TEST(Screen, OnePointIsOnePixel)
{
    ASSERT_FALSE(QGuiApplication::screens().isEmpty());
    for (const QScreen *s : QGuiApplication::screens()) {
        EXPECT_EQ(qRound(s->logicalDotsPerInchX()), 72) << qPrintable(s->name());
        EXPECT_EQ(qRound(s->logicalDotsPerInchY()), 72) << qPrintable(s->name());
        EXPECT_EQ(s->devicePixelRatio(), 1.0) << qPrintable(s->name());
    }
    pagetest::hub page;
    QLabel label("START", &page);
    QFont f = label.font();
    f.setPointSize(19);
    label.setFont(f);
    EXPECT_EQ(label.logicalDpiY(), 72);
    EXPECT_EQ(QFontInfo(label.font()).pixelSize(), 19);
    EXPECT_EQ(page.devicePixelRatioF(), 1.0);
}

}  // namespace
