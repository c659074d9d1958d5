/*
 * Shows one active fault of the stored machine state at a time and lets the user step through the
 * active ones, ask to clear some of them, or go back to work. slotSetData just stores the state;
 * slotShowPage, run by the refresh timer, searches it again from errorSelected and draws the
 * result, so a fault that goes away is replaced without a key press. Keys change errorSelected,
 * selection and clearArmedFlag, and the next drawing takes its text and button styles from them.
 * The state must be stored before showFullScreenCustom, which asks to leave at once when the
 * search finds nothing.
 */
#include "schermataErrori.h"

#include "pageconvention.h"
#include "ui_schermataErrori.h"

#include <QKeyEvent>
#include <QTimer>

namespace pc = pageConvention;

namespace {

// Text ids of the text table.
enum {
    idRitornaLavoro = 33,
    idErroriRilevati = 54,
    idCancellaAvviso = 70,
};

// Fault texts by used fault flag.
const int kFaultTextId[numUsedErrors] = {
    55,  // errReserved0
    56,  // errReserved1
    2,   // errReserved2
    3,   // errReserved3
    57,  // errMixSvOutputFmi3
    68,  // errMixSvOutputFmi4
    59,  // errMixSvOutputFmi5
    60,  // errSpraySvOutputFmi3
    61,  // errSpraySvOutputFmi4
    62,  // errSpraySvOutputFmi5
    63,  // errSprayTsOutputFmi3
    64,  // errSprayTsOutputFmi4
    65,  // errSprayTsOutputFmi5
    67,  // errSprayWarnLow
    66,  // errSprayWarnHigh
    71,  // errDm1Timeout
};

// Direction argument of searchFirstUsedError_Enabled. Showing, refreshing and F1 search forward;
// F4 searches backward.
const int kSearchForward = 0;
const int kSearchBackward = 1;

}  // namespace

// setupUi has to run first, because the lines after it write to the widgets it creates. The two
// timers come last, when the labels and buttons that slotShowPage draws exist.
schermataErrori::schermataErrori(QWidget *parent)
    : QWidget(parent), pageTsData(), errorSelected(0), ui(new Ui_schermataErrori), refreshTimer(nullptr),
      selection(selectionNone), clearArmedFlag(0), selectionTimer(nullptr), fitPending(false)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setVisible(false);
    readLanguageFile();
    readUnitSelected();

    // The return button keeps the language of start-up.
    ui->ritorna_a_Lavoro_PushButton->setFont(fontBold15);
    pc::setTextAndFit(*this, ui->ritorna_a_Lavoro_PushButton, getString(languageSelected, idRitornaLavoro),
                      pc::fitNarrow, fontBold15);

    setFonts();
    setTextLabel();
    resizeFontLabel();

    refreshTimer = pc::createRefreshTimer(this, &schermataErrori::slotShowPage);
    selectionTimer = pc::createSelectionTimer(this, &schermataErrori::slotHideSelectionTimeout);
}

// The Ui class is a plain object outside Qt's parent tree, so it is deleted by hand; the widgets
// it points to belong to the page.
schermataErrori::~schermataErrori() { delete ui; }

// Checked lookup for callers that hold an arbitrary index: 4 gives text 57, while -1 or
// numUsedErrors gives -1 instead of a read outside the table.
int schermataErrori::faultTextId(int index)
{
    if (index < 0 || index >= numUsedErrors)
        return -1;
    return kFaultTextId[index];
}

// ---------------------------------------------------------------- operations

void schermataErrori::showFullScreenCustom()
{
    errorSelected = 0;
    selection = selectionNone;
    clearArmedFlag = 0;
    // Language and unit are read before the texts are set, since getString depends on
    // languageSelected.
    getLanguageSelected();
    readUnitSelected();
    setFonts();
    setTextLabel();
    resizeFontLabel();

    // The search starts at flag 0 and writes the fault it finds back into errorSelected. With no
    // active fault the page stays hidden and just emits signalExitPage.
    if (!searchFirstUsedError_Enabled(pageTsData, errorSelected, kSearchForward, &errorSelected)) {
        emit signalExitPage();
        return;
    }
    fitPending = true;
    pc::showPageAndRefresh(this, refreshTimer, &schermataErrori::slotShowPage);
}

void schermataErrori::hideCustom()
{
    errorSelected = 0;
    pc::hidePage(this, refreshTimer);
}

void schermataErrori::sendKeyEvent(QKeyEvent *event)
{
    if (!isVisible() || event->type() != QEvent::KeyPress)
        return;
    switch (event->key()) {
    case Qt::Key_Escape:
        // Hidden before the signal goes out, so a directly connected slot already finds this page
        // invisible.
        setVisible(false);
        emit signalExitPage();
        return;
    case Qt::Key_F1:
        // The search starts one past the shown fault, otherwise it would find the same one again.
        // The remainder wraps the index: with 16 flags, 15 goes to 0. The new fault is drawn by
        // the next refresh.
        errorSelected = (errorSelected + 1) % numUsedErrors;
        selection = selectionNone;
        if (!searchFirstUsedError_Enabled(pageTsData, errorSelected, kSearchForward, &errorSelected))
            emit signalExitPage();
        return;
    case Qt::Key_F4:
        // numUsedErrors is added before the remainder is taken because C++ would give a negative
        // result for -1. With 16 flags, 0 becomes (0 + 16 - 1) % 16 = 15.
        errorSelected = (errorSelected + numUsedErrors - 1) % numUsedErrors;
        selection = selectionNone;
        if (!searchFirstUsedError_Enabled(pageTsData, errorSelected, kSearchBackward, &errorSelected))
            emit signalExitPage();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        pc::restartSelectionTimer(selectionTimer);
        stepSelection(event->key() == Qt::Key_Up);
        break;
    case Qt::Key_Return:
        pc::restartSelectionTimer(selectionTimer);
        if (selection == selectionRitorna) {
            setVisible(false);
            emit signalGoToWorkPage();
        } else if (selection == selectionCancella && clearArmedFlag == 0) {
            // The first Return arms the request and sends nothing; slotShowPage then lets the
            // button blink.
            clearArmedFlag = 1;
        } else if (selection == selectionCancella && clearOffered()) {
            // Confirmed by the second Return.
            emit signalClearSprayWarn();
            clearArmedFlag = 0;
        }
        return;
    // These keys are ignored without a redraw. Keys not listed at all fall through to the redraw
    // at the end.
    case Qt::Key_Tab:
    case Qt::Key_Home:
    case Qt::Key_F2:
    case Qt::Key_F3:
    case Qt::Key_F5:
    case Qt::Key_F6:
    case Qt::Key_F7:
    case Qt::Key_F8:
        return;
    default:
        break;
    }
    pc::redrawNow(this, refreshTimer, &schermataErrori::slotShowPage);
}

void schermataErrori::sendEncoderEvent(int) {}

void schermataErrori::slotSetData(const TS_DATA &tsDataLoc) { pageTsData = tsDataLoc; }

// An unconfirmed clear request is dropped together with the highlight, so a Return pressed long
// after the first one does not send it.
void schermataErrori::slotHideSelectionTimeout()
{
    selection = selectionNone;
    clearArmedFlag = 0;
}

void schermataErrori::keyPressEvent(QKeyEvent *event) { pc::acceptPageKey(this, event); }

bool schermataErrori::clearOffered() const
{
    return errorSelected == errSprayWarnLow || errorSelected == errSprayWarnHigh;
}

// Without the clear button both directions do the same: they switch the highlight of the return
// button on and off.
void schermataErrori::stepSelection(bool up)
{
    if (clearOffered()) {
        // Up: none, clear, return; Down the other way round.
        switch (selection) {
        case selectionNone:
            selection = up ? selectionCancella : selectionRitorna;
            break;
        case selectionCancella:
            selection = up ? selectionRitorna : selectionNone;
            break;
        case selectionRitorna:
            selection = up ? selectionNone : selectionCancella;
            break;
        default:
            break;
        }
        return;
    }
    if (selection == selectionNone)
        selection = selectionRitorna;
    else if (selection == selectionRitorna)
        selection = selectionNone;
}

// ---------------------------------------------------------------- drawing

void schermataErrori::setDefaultFontLabel() { setFonts(); }

// Blanks the clear text and leaves the fault text alone. slotShowPage therefore calls this first
// and writes both texts afterwards.
void schermataErrori::setTextLabel()
{
    ui->erroriRilevatiTitleLabel->setAutoFillBackground(false);
    ui->erroreLabel->setAutoFillBackground(false);
    ui->erroriRilevatiTitleLabel->setText(getString(languageSelected, idErroriRilevati));
    ui->cancellaErroreLabel->setText(QString(""));
}

void schermataErrori::resizeFontLabel()
{
    pc::fitText(*this, ui->erroriRilevatiTitleLabel, pc::fitWide, font12);
    pc::fitText(*this, ui->erroreLabel, pc::fitWide, fontBold18);
    pc::fitText(*this, ui->cancellaErroreLabel, pc::fitWide, fontBold18);
}

void schermataErrori::slotShowPage()
{
    // Static, so both values last from one refresh to the next; all objects of this class would
    // share them.
    static bool blinkFlag = false;
    static int lastErrorSelected = 0;
    // Must come before the search: a hidden page without active faults would otherwise emit
    // signalExitPage from here.
    if (!isVisible())
        return;
    // The shown fault stays while it is active; otherwise the next active
    // one takes its place. None left: the page is done.
    if (!searchFirstUsedError_Enabled(pageTsData, errorSelected, kSearchForward, &errorSelected)) {
        emit signalExitPage();
        return;
    }
    pc::beginRefresh(this, blinkFlag);
    setTextLabel();

    pageConvention::applyStyle(ui->ritorna_a_Lavoro_PushButton, pc::backButtonStyle(*this, selection == selectionRitorna));
    pageConvention::applyStyle(ui->cancellaErroreButton, 
        pc::highlightStyle(*this, selection == selectionCancella, clearArmedFlag == 1, blinkFlag));

    ui->erroreLabel->setText(getString(languageSelected, kFaultTextId[errorSelected]));
    // Text, button and cross are switched together from one value, so they cannot disagree within
    // a refresh.
    const bool offered = clearOffered();
    ui->cancellaErroreLabel->setText(offered ? getString(languageSelected, idCancellaAvviso) : QString(""));
    ui->cancellaErroreButton->setVisible(offered);
    ui->croceCancellaLabel->setVisible(offered);

    // Fonts are fitted when another fault is shown, and on the first
    // refresh after showing (the texts may be those of another fault or
    // language until then).
    if (errorSelected != lastErrorSelected || fitPending) {
        resizeFontLabel();
        lastErrorSelected = errorSelected;
        fitPending = false;
    }
}
