#include "common.h"

#include "optfile.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QStringList>
#include <QTextStream>
#include <QWidget>
#include <unistd.h>

namespace {

const char kFsVersionPath[] = "/opt/fsVer.txt";
const char kTargetRatioPath[] = "/opt/targetRatio.txt";
const char kDisclaimerFlagPath[] = "/opt/discLic.cfg";
const char kQtVersionPath[] = "/opt/qtVersion.txt";
const char kQtVersionPrefix[] = "qt Version used: ";

// Growth stops here: a font that cannot be loaded may never measure wider,
// and the fit must still end.
const int kMaxFitPointSize = 400;

QString &registeredFamily()
{
    static QString family;
    return family;
}

void writeQtVersionFile()
{
    optfile::writeLine(kQtVersionPath, QString(kQtVersionPrefix) + QString(qVersion()));
}

}  // namespace

QString applicationFontFamily()
{
    QString &family = registeredFamily();
    if (family.isEmpty()) {
        const int id = QFontDatabase::addApplicationFont(":/font/DINPro-Bold.ttf");
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            family = families.first();
            // The forms name the family "DIN Pro".
            QFont::insertSubstitution("DIN Pro", family);
        }
    }
    return family;
}

commonClass::commonClass()
{
    styleButtonUnselected = "background-color: transparent;color: red;border: 3px solid rgb(252, 240, 216);";
    styleButtonSelected = "background-color: transparent;color: red;border: 3px solid red;";
    styleBackButtonUnselected =
        "background-color: transparent;color: red;border-image: url(:/media/backButton_unselected.png);";
    styleBackButtonSelected =
        "background-color: transparent;color: red;border-image: url(:/media/backButton_selected.png);";
    styleArrowButton =
        "background-color: transparent;color: rgb(252, 240, 216);border: 0px solid rgb(252, 240, 216);"
        "clicked{background-color: transparent;color: rgb(252, 240, 216);border: 0px  solid rgb(252, 240, 216);}";
    styleTamburoLabelOn = "background-color: transparent;color: red;";
    styleTamburoLabelOff = "background-color: transparent;color: rgb(252, 240, 216);";
    styleTamburoIconOn = "background-color: transparent;border-image: url(:/media/TamburoPosterioreON.png);";
    styleTamburoIconOff = "background-color: transparent;";
    styleAdditivoLabelOn = "background-color: transparent;color: red;";
    styleAdditivoLabelOff = "background-color: transparent;color: rgb(252, 240, 216);";
    styleAdditivoIconOn = "background-color: transparent;border-image: url(:/media/AdditivoON.png);";
    styleAdditivoIconOff = "background-color: transparent;";

    setFonts();

    displayDecimals[0] = 1;
    displayDecimals[1] = 1;
    stepPortata[0] = 10;
    stepPortata[1] = 10;
    maxPortataDesiderata[0] = 800;
    maxPortataDesiderata[1] = 800;
}

commonClass::~commonClass() = default;

void commonClass::setFonts()
{
    // Without the application font the fonts keep the default family.
    const QString family = applicationFontFamily();
    struct Entry {
        QFont *font;
        int size;
        bool bold;
    } const entries[] = {
        {&font23, 23, false},    {&font13, 13, false},    {&font12, 12, false},    {&font33, 33, false},
        {&fontBold25, 25, true}, {&fontBold18, 18, true}, {&fontBold15, 15, true},
    };
    for (const auto &e : entries) {
        if (!family.isEmpty())
            e.font->setFamily(family);
        e.font->setPointSize(e.size);
        if (e.bold)
            e.font->setWeight(75);
    }
}

namespace {

// What a fit depends on: the font at its start size (family, weight, ...),
// the text and the two limits.
struct FitQuery {
    QFont font;
    QString text;
    int widthLimit;
    int heightLimit;
    bool operator==(const FitQuery &o) const
    {
        return widthLimit == o.widthLimit && heightLimit == o.heightLimit && text == o.text && font == o.font;
    }
};

uint qHash(const FitQuery &q, uint seed = 0)
{
    return ::qHash(q.font, seed) ^ ::qHash(q.text, seed) ^ ::qHash(q.widthLimit * 65599 + q.heightLimit, seed);
}

// The pages fit the same texts into the same labels on every refresh: a
// fit is measured once and remembered (0: not even 1 point fits).
QHash<FitQuery, int> &fitCache()
{
    static QHash<FitQuery, int> cache;
    return cache;
}
const int kFitCacheLimit = 2048;

// Steps from the start size up while the text is narrower and lower than
// the limits, then down while it is wider or taller: the largest size at
// which it fits, or 0 when it does not fit even at 1 point.
int measureFit(QFont font, const QString &text, int widthLimit, int heightLimit)
{
    int size = font.pointSize();
    auto measure = [&]() { return QFontMetrics(font).boundingRect(text); };
    QRect r = measure();
    while (r.width() < widthLimit && r.height() < heightLimit && size < kMaxFitPointSize) {
        ++size;
        font.setPointSize(size);
        r = measure();
    }
    while (r.width() > widthLimit || r.height() > heightLimit) {
        --size;
        if (size <= 0)
            return 0;
        font.setPointSize(size);
        r = measure();
    }
    return size;
}

}  // namespace

int commonClass::resizeObjectFont(QWidget *w, QString text, float ratio, int pointSize)
{
    if (w == nullptr || text.isEmpty())
        return 0;
    // The fit is measured on a copy of the widget's font, which then gets
    // only the final size: the widget is laid out and repainted once, and
    // not at all when the size stays.
    QFont font = w->font();
    font.setPointSize(qBound(1, pointSize, kMaxFitPointSize));
    const FitQuery query{font, text, static_cast<int>(static_cast<float>(w->width()) * ratio), w->height()};

    QHash<FitQuery, int> &cache = fitCache();
    auto found = cache.constFind(query);
    int size;
    if (found != cache.constEnd()) {
        size = found.value();
    } else {
        size = measureFit(font, text, query.widthLimit, query.heightLimit);
        if (cache.size() >= kFitCacheLimit)
            cache.clear();
        cache.insert(query, size);
    }
    // A text that does not fit even at 1 point leaves the widget at 1 point.
    font.setPointSize(size > 0 ? size : 1);
    w->setFont(font);
    return size > 0 ? 1 : 0;
}

QString commonClass::readFsVersion()
{
    QString text;
    if (!optfile::readAll(kFsVersionPath, &text))
        return QString("");
    return text;
}

int commonClass::readPortataDesiderata()
{
    QString text;
    if (!optfile::readAll(kTargetRatioPath, &text))
        return 0;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

void commonClass::writePortataDesiderata(int value)
{
    optfile::writeLine(kTargetRatioPath, QString::number(value));
}

bool commonClass::disclaimerLicenceCheckFlag() { return QFile::exists(kDisclaimerFlagPath); }

void commonClass::setDisclaimerLicenceFlag()
{
    if (QFile::exists(kDisclaimerFlagPath))
        return;
    QFile file(kDisclaimerFlagPath);
    if (file.open(QIODevice::WriteOnly)) {
        file.close();
        sync();
    }
}

void commonClass::resetDisclaimerLicenceFlag()
{
    QFile::remove(kDisclaimerFlagPath);
    sync();
}

void commonClass::checkQtVersionFile()
{
    if (!QFile::exists(kQtVersionPath)) {
        writeQtVersionFile();
        return;
    }
    QString line;
    if (!optfile::readFirstLine(kQtVersionPath, &line))
        return;
    if (!line.contains(kQtVersionPrefix))
        return;
    line.remove(kQtVersionPrefix);
    if (line == QString(qVersion()))
        return;
    writeQtVersionFile();
}

void commonClass::checkLicensesFiles()
{
    if (!QFile::exists("/opt/LICENSE.LGPL"))
        QFile::copy(":/media/LICENSE.LGPL", "/opt/LICENSE.LGPL");
    if (!QFile::exists("/opt/LGPL_EXCEPTION.txt"))
        QFile::copy(":/media/LGPL_EXCEPTION.txt", "/opt/LGPL_EXCEPTION.txt");
}

bool commonClass::usedErrorIsPresent(tsData data)
{
    for (int i = 0; i < numUsedErrors; ++i) {
        if (data.errors[i] > 0)
            return true;
    }
    return false;
}

bool commonClass::errorIsPresent(tsData data)
{
    for (int i = 0; i < numErrors; ++i) {
        if (data.errors[i] > 0)
            return true;
    }
    return false;
}

namespace {

int searchCyclic(const tsData &data, int count, int start, int backward, int *found)
{
    if (start < 0 || start >= count)
        return 0;
    int idx = start;
    for (int probe = 0; probe < count; ++probe) {
        if (data.errors[idx] == 1) {
            if (found != nullptr)
                *found = idx;
            return 1;
        }
        if (backward == 0)
            idx = (idx == count - 1) ? 0 : idx + 1;
        else
            idx = (idx == 0) ? count - 1 : idx - 1;
    }
    return 0;
}

}  // namespace

int commonClass::searchFirstUsedError_Enabled(tsData data, int start, int backward, int *found)
{
    return searchCyclic(data, numUsedErrors, start, backward, found);
}

int commonClass::searchFirstError_Enabled(tsData data, int start, int backward, int *found)
{
    return searchCyclic(data, numErrors, start, backward, found);
}
