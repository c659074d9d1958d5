#include "schermataDisclaimerLicense.h"

#include "pageconvention.h"
#include "setuppages.h"
#include "ui_schermataDisclaimerLicense.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

namespace {

// The form lets the note label grow no taller than its size hint, which
// Qt takes for a far wider line than the label has: most of a long note
// would lie below the label's end, never drawn at any scroll position.
// The label's minimum height is therefore kept at the height its text
// takes at its present width (its own font, word wrap and margins), so
// that the scroll area holds every line, from the first at the top to the
// last at the end of the scroll range.
void fitNoteHeight(QLabel *note)
{
    if (note->width() <= 0)
        return;
    // The label's height for a width is never below its minimum height:
    // the old minimum goes before the text is measured.
    note->setMinimumHeight(0);
    note->setMinimumHeight(note->heightForWidth(note->width()));
}

// Fits the label again whenever its width or font changes (the scroll bar
// coming or going changes the width).
class noteHeightKeeper : public QObject
{
public:
    explicit noteHeightKeeper(QLabel *note) : QObject(note), note_(note) { note->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == note_ && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
            fitNoteHeight(note_);
        return false;
    }

private:
    QLabel *note_;
};

}  // namespace

schermataDisclaimerLicense::schermataDisclaimerLicense(QWidget *parent)
    : QWidget(parent),
      languageClass(),
      unitClass(),
      commonClass(),
      pageTsData(),
      ui(new Ui_schermataDisclaimerLicense),
      noticeMode(modeNotice),
      autoAdvanceFlag(0),
      returnSeenFlag(0),
      selectionTimer(nullptr)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setVisible(false);

    readLanguageFile();
    getLanguageSelected();

    ui->avvisoLabel->setFont(setupPages::applicationFont(11, 1));
    ui->avvisoLabel->setWordWrap(true);
    new noteHeightKeeper(ui->avvisoLabel);
    setNoteText(noticeText());

    selectionTimer = pageConvention::createSelectionTimer(this, &schermataDisclaimerLicense::slotHideSelectionTimeout);

    setupPages::applyNoticeMargins(ui->scrollArea);
}

schermataDisclaimerLicense::~schermataDisclaimerLicense() { delete ui; }

void schermataDisclaimerLicense::setNoteText(const QString &text)
{
    ui->avvisoLabel->setText(text);
    fitNoteHeight(ui->avvisoLabel);
}

QString schermataDisclaimerLicense::noticeText()
{
    return QString("Sw Ver ") + setupPages::swVersionText() + QString("\n") + QString("FS Version: ") +
           readFsVersion() + QString("\n") + getNote(languageSelected, noteDisclaimer);
}

QString schermataDisclaimerLicense::licenceText() { return getNote(languageSelected, noteLicence); }

void schermataDisclaimerLicense::showFullScreenCustom(int mode, bool autoAdvance)
{
    noticeMode = mode;
    autoAdvanceFlag = autoAdvance ? 1 : 0;
    returnSeenFlag = 0;

    getLanguageSelected();
    readUnitSelected();

    if (mode == modeNotice)
        setNoteText(noticeText());
    else if (mode == modeLicence)
        setNoteText(licenceText());
    setupPages::scrollToTop(ui->scrollArea);

    if (autoAdvanceFlag)
        pageConvention::restartSelectionTimer(selectionTimer, pageConvention::noticeAdvanceMs);

    showFullScreen();
    setupPages::applyNoticeMargins(ui->scrollArea);
}

void schermataDisclaimerLicense::hideCustom()
{
    noticeMode = modeLeft;
    // A period left running would advance a page no longer shown, and its
    // end would leave it once more (the work screen, the acceptance flag).
    selectionTimer->stop();
    pageConvention::hidePage(this);
}

void schermataDisclaimerLicense::showLicence()
{
    setNoteText(licenceText());
    setupPages::scrollToTop(ui->scrollArea);
    noticeMode = modeLicence;
    setupPages::applyNoticeMargins(ui->scrollArea);
}

void schermataDisclaimerLicense::leave()
{
    setVisible(false);
    selectionTimer->stop();
    emit signalExitPage();
}

void schermataDisclaimerLicense::sendKeyEvent(QKeyEvent *event)
{
    if (!isVisible() || event->type() != QEvent::KeyPress)
        return;

    switch (event->key()) {
    case Qt::Key_Return:
        if (noticeMode == modeNotice) {
            if (!autoAdvanceFlag && !returnSeenFlag) {
                returnSeenFlag = 1;
            } else {
                // The running advance period is left as it is.
                showLicence();
            }
        } else if (noticeMode == modeLicence) {
            noticeMode = modeLeft;
            leave();
        }
        break;
    case Qt::Key_Escape:
        leave();
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (autoAdvanceFlag)
            pageConvention::restartSelectionTimer(selectionTimer, pageConvention::noticeAdvanceMs);
        if (setupPages::scrollBarShown(ui->scrollArea)) {
            if (event->key() == Qt::Key_Up)
                setupPages::scrollTowardsEnd(ui->scrollArea);
            else
                setupPages::scrollTowardsStart(ui->scrollArea);
            setupPages::applyNoticeMargins(ui->scrollArea);
        }
        break;
    default:
        break;
    }
}

void schermataDisclaimerLicense::sendEncoderEvent(int code) { Q_UNUSED(code); }

void schermataDisclaimerLicense::slotSetData(const TS_DATA &tsDataLoc) { pageTsData = tsDataLoc; }

void schermataDisclaimerLicense::slotHideSelectionTimeout()
{
    if (noticeMode == modeNotice) {
        // The licence text follows where the notice was scrolled to.
        noticeMode = modeLicence;
        setNoteText(licenceText());
        if (autoAdvanceFlag)
            pageConvention::restartSelectionTimer(selectionTimer, pageConvention::noticeAdvanceMs);
        setupPages::applyNoticeMargins(ui->scrollArea);
    } else {
        // MainWindow hides every page before it shows the work screen.
        selectionTimer->stop();
        emit signalExitPage();
    }
}

void schermataDisclaimerLicense::keyPressEvent(QKeyEvent *event) { pageConvention::acceptPageKey(this, event); }
