/*
 * Supplies the checks and the set-up that the page tests share: a key table, readers of named
 * widgets, a font-fit check and comparisons of a page's form. Readers and comparisons find widgets
 * by object name through child, which records the failure of a missing one, so a reader can return
 * an empty or false result and the test goes on. PageTest::SetUp writes the table whose entries
 * text() predicts and shows the hub, so a fixture that overrides it has to call it.
 */
#include "pagestest.h"

#include <QAbstractButton>
#include <QFile>
#include <QFontMetrics>
#include <QTest>

namespace pagestest {

// The flags count for a shown page; when hidden, it has to pass all of these keys on. Tab must
// stay false, because expectKeysThePageTakes ends by sending Tab to the shown page and expects it
// at the hub.
const std::vector<keyCase> kKeyAcceptance = {
    {Qt::Key_Enter, true},  {Qt::Key_Return, false}, {Qt::Key_Tab, false}, {Qt::Key_Home, true},
    {Qt::Key_Escape, true}, {Qt::Key_F1, true},      {Qt::Key_F2, true},   {Qt::Key_F3, true},
    {Qt::Key_F4, true},     {Qt::Key_F5, true},      {Qt::Key_F8, true},   {Qt::Key_F9, false},
    {Qt::Key_Up, true},     {Qt::Key_Down, true},    {Qt::Key_Left, false}, {Qt::Key_Right, false},
    {Qt::Key_Space, false}, {Qt::Key_A, false},
};

QString lines(const QStringList &l) { return l.join('\n') + '\n'; }

// Long enough for the width of a label to limit its fitted font.
QString text(const QString &lang, int id) { return lang + "#" + QString::number(id) + " - A TEXT OF THE TABLE"; }

// The heading row takes index 0, so the row index equals the text id: row 27 begins "it#27 - A
// TEXT OF THE TABLE;en#27". The texts must not contain a semicolon, which separates the columns.
void writeTextTable()
{
    const QStringList codes = {"it", "en", "de", "fr", "sp", "pt"};
    QStringList rows = {codes.join(';')};
    for (int id = 1; id <= 80; ++id) {
        QStringList fields;
        for (const QString &c : codes)
            fields << text(c, id);
        rows << fields.join(';');
    }
    writeOptFile("language.csv", lines(rows));
}

// Labels and buttons share no base class with a text accessor, so each is tried in turn; a missing
// widget or another kind gives an empty string.
QString textOf(QWidget *page, const char *name)
{
    QWidget *w = child(page, name);
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text();
    return QString();
}

QString styleOf(QWidget *page, const char *name)
{
    QWidget *w = child(page, name);
    return w ? w->styleSheet() : QString();
}

bool shownOn(QWidget *page, const char *name)
{
    QWidget *w = child(page, name);
    return w != nullptr && w->isVisibleTo(page);
}

::testing::AssertionResult fitted(QWidget *w, float ratio)
{
    if (w == nullptr)
        return ::testing::AssertionFailure() << "no widget";
    QString shown;
    if (auto *label = qobject_cast<QLabel *>(w))
        shown = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        shown = button->text();
    const int size = w->font().pointSize();
    // The product is cut to whole pixels: a width of 59 at ratio 0.8 gives 47.2, so the text may
    // be 47 wide.
    const int widthLimit = static_cast<int>(static_cast<float>(w->width()) * ratio);
    const int heightLimit = w->height();
    // Only the point size of the copied font changes, so family and weight count in the
    // measurement and the widget keeps its font.
    auto box = [&](int points) {
        QFont f = w->font();
        f.setPointSize(points);
        return QFontMetrics(f).boundingRect(shown);
    };
    auto fits = [&](const QRect &r) { return r.width() <= widthLimit && r.height() <= heightLimit; };
    const QRect at = box(size);
    if (!fits(at))
        return ::testing::AssertionFailure() << w->objectName().toStdString() << " \"" << shown.toStdString() << "\" at "
                                             << size << " pt is " << at.width() << "x" << at.height() << ", limit "
                                             << widthLimit << "x" << heightLimit;
    // A box that meets a limit exactly passes even if the next size would fit too, which can
    // happen when two sizes measure alike.
    const bool atEdge = at.width() == widthLimit || at.height() == heightLimit;
    if (fits(box(size + 1)) && !atEdge)
        return ::testing::AssertionFailure() << w->objectName().toStdString() << " \"" << shown.toStdString()
                                             << "\" would fit at " << size + 1 << " pt, limit " << widthLimit << "x"
                                             << heightLimit;
    return ::testing::AssertionSuccess();
}

void expectForm(QWidget *page, const char *objectName, const std::vector<formWidget> &widgets)
{
    EXPECT_EQ(page->objectName(), objectName);
    EXPECT_EQ(page->size(), QSize(272, 480));
    EXPECT_TRUE(page->testAttribute(Qt::WA_TranslucentBackground));
    for (const auto &w : widgets) {
        QWidget *widget = child(page, w.name);
        // A fatal assertion leaves only this helper; the calling test goes on after it.
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), w.className) << w.name;
        EXPECT_EQ(widget->parentWidget()->objectName(), w.parent) << w.name;
        EXPECT_EQ(widget->geometry(), w.geometry) << w.name;
        auto *label = qobject_cast<QLabel *>(widget);
        if (label != nullptr && w.alignment) {
            EXPECT_EQ(label->alignment(), *w.alignment) << w.name;
        }
    }
}

void expectPlainButtons(QWidget *page, std::initializer_list<const char *> names, const QString &style)
{
    for (const char *name : names) {
        auto *button = child<QPushButton>(page, name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->styleSheet(), style) << name;
        EXPECT_FALSE(button->isCheckable()) << name;
        EXPECT_FALSE(button->autoFillBackground()) << name;
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << name;
    }
}

void expectFitted(QWidget *page, const std::vector<fittedWidget> &widgets)
{
    for (const auto &l : widgets) {
        QWidget *w = child(page, l.name);
        ASSERT_NE(w, nullptr);
        // The point size is not compared with the page's font, since fitting changes it; fitted
        // judges it below.
        EXPECT_EQ(w->font().family(), l.font->family()) << l.name;
        EXPECT_EQ(w->font().bold(), l.font->bold()) << l.name;
        EXPECT_TRUE(fitted(w, l.ratio)) << l.name;
    }
}

void PageTest::SetUp()
{
    // Without these removals, a language or unit choice left by an earlier test would decide what
    // the page shows in this one.
    QFile::remove("/opt/language.cfg");
    QFile::remove("/opt/unit.cfg");
    writeTextTable();
    hub.resize(272, 480);
    hub.show();
    // Active, as the terminal's window is: focus and key routing as there.
    hub.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&hub, kLimitMs));
}

}  // namespace pagestest
