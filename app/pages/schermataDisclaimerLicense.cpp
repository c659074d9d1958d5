#include "schermataDisclaimerLicense.h"

#include "pageconvention.h"
#include "setuppages.h"
#include "ui_schermataDisclaimerLicense.h"

#include <QKeyEvent>
#include <QTimer>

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
    ui->avvisoLabel->setText(noticeText());
    ui->avvisoLabel->setWordWrap(true);

    selectionTimer = pageConvention::createSelectionTimer(this, &schermataDisclaimerLicense::slotHideSelectionTimeout);

    setupPages::applyNoticeMargins(ui->scrollArea);
}

schermataDisclaimerLicense::~schermataDisclaimerLicense() { delete ui; }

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
        ui->avvisoLabel->setText(noticeText());
    else if (mode == modeLicence)
        ui->avvisoLabel->setText(licenceText());
    setupPages::scrollToTop(ui->scrollArea);

    if (autoAdvanceFlag)
        pageConvention::restartSelectionTimer(selectionTimer, pageConvention::noticeAdvanceMs);

    showFullScreen();
    setupPages::applyNoticeMargins(ui->scrollArea);
}

void schermataDisclaimerLicense::hideCustom()
{
    noticeMode = modeLeft;
    pageConvention::hidePage(this);
}

void schermataDisclaimerLicense::showLicence()
{
    ui->avvisoLabel->setText(licenceText());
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

void schermataDisclaimerLicense::slotSetData(TS_DATA tsDataLoc) { pageTsData = tsDataLoc; }

void schermataDisclaimerLicense::slotHideSelectionTimeout()
{
    if (noticeMode == modeNotice) {
        // The licence text follows where the notice was scrolled to.
        noticeMode = modeLicence;
        ui->avvisoLabel->setText(licenceText());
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
