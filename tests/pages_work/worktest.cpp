/*
 * Supplies page tests with a wait bound, a generated text table, the stacking order of child
 * widgets and a record of emitted signals.
 */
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
    // atoi gives 0 for non-numeric text, so that, like an unset, zero or negative value, falls
    // back to 60000.
    const int ms = limit != nullptr ? std::atoi(limit) : 0;
    return ms > 0 ? ms : 60000;
}

void writeNumberedTextTable(const QString &prefix, int rows, const QMap<int, QStringList> &texts)
{
    QString text = "it;en;de;fr;sp;pt\n";
    // The header counts as a row: rows = 3 writes it plus ids 1 and 2.
    for (int id = 1; id < rows; ++id) {
        QStringList row;
        // value(col) yields an empty cell where a given list is too short.
        for (int col = 0; col < 6; ++col)
            row << (texts.contains(id) ? texts[id].value(col) : prefix + QString::number(id));
        text += row.join(';') + "\n";
    }
    boardfiles::writeText("/opt/language.csv", text);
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
    // Starting at methodOffset() leaves out inherited signals such as destroyed().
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
    // Grouped by signal, not by time: emissions a, b, a come out as a, a, b.
    for (size_t i = 0; i < spies_.size(); ++i)
        for (int n = 0; n < spies_[i]->count(); ++n)
            out << names_[static_cast<int>(i)];
    return out;
}

}  // namespace worktest
