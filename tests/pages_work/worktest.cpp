#include "worktest.h"

#include <QFile>
#include <QMetaMethod>
#include <QTextStream>
#include <cstdlib>
#include <gtest/gtest.h>

namespace worktest {

int waitLimitMs()
{
    const char *limit = std::getenv("SIMBOARD_WAIT_LIMIT_MS");
    const int ms = limit != nullptr ? std::atoi(limit) : 0;
    return ms > 0 ? ms : 60000;
}

hub::hub()
{
    resize(272, 480);
    show();
}

void hub::keyPressEvent(QKeyEvent *e) { received.push_back(e->key()); }

void hub::keyReleaseEvent(QKeyEvent *e) { received.push_back(-e->key()); }

tsData startupData(int portataDesiderata)
{
    tsData d;
    d.portataDesiderata = portataDesiderata;
    d.actualRatio = noDataValue;
    d.chemPart = noDataValue;
    d.distPart = noDataValue;
    d.chemTotal = noDataValue;
    d.discTotal = noDataValue;
    d.recyclHours = noDataValue;
    d.totalHours = noDataValue;
    d.mixState = 0;
    d.sprayState = 0;
    d.calMode = noDataValue;
    d.calBoot = noDataValue;
    d.calStatus = noDataValue;
    d.calValue = noDataValue;
    d.calPortataDesiderata = noDataValue;
    for (int &led : d.speedLed)
        led = noDataValue;
    for (int &e : d.errors)
        e = 0;
    d.lowLAlarm = 0;
    d.sprayWarnLow = noDataValue;
    d.sprayWarnHigh = noDataValue;
    d.sprayWarmUp = noDataValue;
    d.sprayWarmTime = noDataValue;
    d.sprayWarmComp = noDataValue;
    d.speedHz = noDataValue;
    d.speedMmin = noDataValue;
    d.flowHz = noDataValue;
    d.flowLpm = noDataValue;
    d.tsSpray = noDataValue;
    d.svSpray = noDataValue;
    d.svMix = noDataValue;
    return d;
}

namespace {

void writeUtf16(const QString &path, const QString &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xff));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    ASSERT_EQ(f.write(bytes), bytes.size());
}

}  // namespace

void writeSetting(const QString &path, const QString &line) { writeUtf16(path, line + "\n"); }

void setLanguage(const QString &code) { writeSetting("/opt/language.cfg", code); }

void setUnits(const QString &system) { writeSetting("/opt/unit.cfg", system); }

void writeNumberedTextTable(const QString &prefix, int rows, const QMap<int, QStringList> &texts)
{
    QString text = "it;en;de;fr;sp;pt\n";
    for (int id = 1; id < rows; ++id) {
        QStringList row;
        for (int col = 0; col < 6; ++col)
            row << (texts.contains(id) ? texts[id].value(col) : prefix + QString::number(id));
        text += row.join(';') + "\n";
    }
    writeUtf16("/opt/language.csv", text);
}

QStringList stackingOrder(const QWidget *parent)
{
    QStringList names;
    for (QObject *child : parent->children())
        if (child->isWidgetType())
            names << child->objectName();
    return names;
}

}  // namespace worktest

namespace worktest {

signalCounter::signalCounter(QObject *object)
{
    const QMetaObject *meta = object->metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() != QMetaMethod::Signal)
            continue;
        spies_.push_back(new QSignalSpy(object, m));
        names_ << QString::fromLatin1(m.name());
    }
}

signalCounter::~signalCounter()
{
    for (QSignalSpy *s : spies_)
        delete s;
}

QStringList signalCounter::emitted() const
{
    QStringList out;
    for (size_t i = 0; i < spies_.size(); ++i)
        for (int n = 0; n < spies_[i]->count(); ++n)
            out << names_[static_cast<int>(i)];
    return out;
}

}  // namespace worktest
