#include "selezioneLingua.h"

#include "pageconvention.h"
#include "setuppages.h"
#include "ui_selezioneLingua.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// Linux key codes of the encoder steps.
const int kEncoderUp = 103;
const int kEncoderDown = 108;

// The languages in cycle order, which is also their order from the top of
// the page. The Spanish code is "sp": the same two letters are stored in
// the language file, head the Spanish column of the text table and end the
// names of the Spanish note files.
struct languageEntry {
    const char *code;
    int textId;  // button caption
};
const languageEntry kLanguages[] = {
    {"it", 1}, {"en", 2}, {"de", 3}, {"fr", 4}, {"sp", 5}, {"pt", 72},
};
const int kNumLanguages = sizeof kLanguages / sizeof kLanguages[0];
static_assert(kNumLanguages == languageClass::numLanguages, "one button per language of the text table");

int indexOf(const QString &code)
{
    for (int i = 0; i < kNumLanguages; ++i) {
        if (code == kLanguages[i].code)
            return i;
    }
    return -1;
}

}  // namespace

selezioneLingua::selezioneLingua(QWidget *parent)
    : QWidget(parent, Qt::WindowFlags()), languageClass(), unitClass(), commonClass(), pushButtonSelected(""),
      ui(new Ui_selezioneLingua)
{
    // The background, 1134 x 2000 in the bundle, is shown at 272 x 480:
    // its style sheet gets the copy at that size.
    pageConvention::preferScreenSizedArtwork(":/media/Lingua.png", ":/screen/Lingua.png");
    ui->setupUi(this);
    const QFont buttonFont = setupPages::applicationFont(18, 2);
    setAttribute(Qt::WA_TranslucentBackground);

    QPushButton *const buttons[kNumLanguages] = {
        ui->italianoPushButton, ui->englishPushButton, ui->deutschPushButton,
        ui->francaisPushButton, ui->spanishPushButton, ui->portuguesPushButton,
    };
    QLabel *const markers[kNumLanguages] = {
        ui->italianoLabel, ui->englishLabel, ui->deutschLabel,
        ui->francaisLabel, ui->spanishLabel, ui->portuguesLabel,
    };
    for (int i = 0; i < kNumLanguages; ++i) {
        languageButtons[i] = buttons[i];
        languageMarkers[i] = markers[i];
    }
    for (QPushButton *button : buttons) {
        button->setFont(buttonFont);
        button->setAutoFillBackground(false);
        button->setCheckable(true);
        button->setChecked(false);
    }

    setVisible(false);
    pushButtonSelected = QString("");

    showLanguageSelected();
    showPushButtonSelected();

    // A touch chooses as soon as the button is pressed.
    connect(ui->italianoPushButton, &QPushButton::pressed, this, &selezioneLingua::slotItalianoPushButton);
    connect(ui->englishPushButton, &QPushButton::pressed, this, &selezioneLingua::slotEnglishPushButton);
    connect(ui->deutschPushButton, &QPushButton::pressed, this, &selezioneLingua::slotDeutschPushButton);
    connect(ui->francaisPushButton, &QPushButton::pressed, this, &selezioneLingua::slotFrancaisPushButton);
    connect(ui->spanishPushButton, &QPushButton::pressed, this, &selezioneLingua::slotSpanishPushButton);
    connect(ui->portuguesPushButton, &QPushButton::pressed, this, &selezioneLingua::slotPortuguesPushButton);

    // The captions stay in the language stored at start-up.
    readLanguageFile();
    for (int i = 0; i < kNumLanguages; ++i)
        buttons[i]->setText(getString(languageSelected, kLanguages[i].textId));
}

selezioneLingua::~selezioneLingua() { delete ui; }

void selezioneLingua::showFullScreenCustom()
{
    showFullScreen();
    pushButtonSelected = QString("");
    showPushButtonSelected();
    showLanguageSelected();
}

void selezioneLingua::hideCustom() { pageConvention::hidePage(this); }

void selezioneLingua::moveForward()
{
    const int i = indexOf(pushButtonSelected);
    pushButtonSelected = kLanguages[i < 0 ? 0 : (i + 1) % kNumLanguages].code;
}

void selezioneLingua::moveBackward()
{
    // From no highlight the first language lights, as going forward.
    const int i = indexOf(pushButtonSelected);
    pushButtonSelected = kLanguages[i < 0 ? 0 : (i + kNumLanguages - 1) % kNumLanguages].code;
}

void selezioneLingua::sendKeyEvent(QKeyEvent *event)
{
    if (!isVisible()) {
        pushButtonSelected = QString("");
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        moveForward();
        showPushButtonSelected();
        break;
    case Qt::Key_Down:
        moveBackward();
        showPushButtonSelected();
        break;
    case Qt::Key_Return:
        if (!pushButtonSelected.isEmpty())
            storeAndLeave(pushButtonSelected);
        break;
    default:
        break;
    }
}

void selezioneLingua::sendEncoderEvent(int code)
{
    if (!isVisible())
        return;
    if (code == kEncoderUp)
        moveForward();
    else if (code == kEncoderDown)
        moveBackward();
    showPushButtonSelected();
}

void selezioneLingua::showPushButtonSelected()
{
    const int highlighted = indexOf(pushButtonSelected);
    for (int i = 0; i < kNumLanguages; ++i)
        languageButtons[i]->setStyleSheet(setupPages::selectionButtonStyle(i == highlighted, "center"));
}

void selezioneLingua::showLanguageSelected()
{
    // A code that is none of the six (nothing chosen yet) marks none.
    const int stored = indexOf(getLanguageSelected());
    for (int i = 0; i < kNumLanguages; ++i)
        languageMarkers[i]->setStyleSheet(setupPages::languageMarkerStyle(i == stored));
}

void selezioneLingua::storeAndLeave(QString code)
{
    setLanguageSelected(code);
    pushButtonSelected = code;
    showPushButtonSelected();
    showLanguageSelected();
    pushButtonSelected = QString("");
    setVisible(false);
    emit signalExitPage();
}

void selezioneLingua::slotItalianoPushButton() { storeAndLeave(kLanguages[0].code); }
void selezioneLingua::slotEnglishPushButton() { storeAndLeave(kLanguages[1].code); }
void selezioneLingua::slotDeutschPushButton() { storeAndLeave(kLanguages[2].code); }
void selezioneLingua::slotFrancaisPushButton() { storeAndLeave(kLanguages[3].code); }
void selezioneLingua::slotSpanishPushButton() { storeAndLeave(kLanguages[4].code); }
void selezioneLingua::slotPortuguesPushButton() { storeAndLeave(kLanguages[5].code); }

void selezioneLingua::keyPressEvent(QKeyEvent *event)
{
    if (!isVisible()) {
        event->ignore();
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Enter) {
        // Keypad Enter stores the highlighted language; the page stays.
        // With nothing highlighted it stores nothing, as Return: an empty
        // code would wipe the setting.
        if (!pushButtonSelected.isEmpty())
            setLanguageSelected(pushButtonSelected);
        event->accept();
    } else if (key == Qt::Key_Tab) {
        // Left as it arrived.
    } else {
        event->setAccepted(pageConvention::isPageKey(key));
    }
}
