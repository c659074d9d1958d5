/*
 * Helpers behind the page tests. One group probes a live page: it sends a key event through Qt and
 * sees whether the page let it go on to its parent, or checks the page's child widgets and fonts.
 * The other supplies loop input: a table of keys with printable names, and a filter that drops the
 * keys a test handles itself.
 */
#include "setuptest.h"

#include "common.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

namespace setuptest {

bool reachesParent(hub &parent, QWidget &page, int key)
{
    // Clearing first matters because the result demands exactly one recorded key, so leftovers
    // from an earlier call would turn a true answer into false.
    parent.received.clear();
    QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&page, &ev);
    return parent.received.size() == 1 && parent.received.front() == key;
}

QString focusTakers(QWidget &page)
{
    QString names;
    for (QWidget *w : page.findChildren<QWidget *>()) {
        if (w->focusPolicy() != Qt::NoFocus)
            names += w->objectName() + " ";
    }
    return names;
}

bool isApplicationFont(const QFont &font, int pointSize, int weight)
{
    return font.family() == applicationFontFamily() && font.pointSize() == pointSize && font.weight() == weight &&
           !font.italic();
}

const namedKey kKeypad[] = {
    {Qt::Key_Up, "Up"},         {Qt::Key_Down, "Down"},     {Qt::Key_Return, "Return"}, {Qt::Key_Enter, "Enter"},
    {Qt::Key_Escape, "Escape"}, {Qt::Key_Tab, "Tab"},       {Qt::Key_Home, "Home"},     {Qt::Key_F1, "F1"},
    {Qt::Key_F2, "F2"},         {Qt::Key_F3, "F3"},         {Qt::Key_F4, "F4"},         {Qt::Key_F5, "F5"},
    {Qt::Key_F6, "F6"},         {Qt::Key_F7, "F7"},         {Qt::Key_F8, "F8"},
};
const int kKeypadSize = sizeof kKeypad / sizeof kKeypad[0];

std::vector<namedKey> keysOtherThan(std::initializer_list<int> acted)
{
    // Table order is kept, and an empty list skips nothing, so keysOtherThan({}) returns the whole
    // table.
    std::vector<namedKey> keys;
    for (const namedKey &k : kKeypad) {
        bool skip = false;
        for (int a : acted)
            skip = skip || a == k.key;
        if (!skip)
            keys.push_back(k);
    }
    return keys;
}

}  // namespace setuptest
