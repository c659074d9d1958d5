/*
 * Builds the splash page, filling both version labels once in the constructor; nothing here
 * refreshes them later.
 */
#include "avvio.h"

#include "setuppages.h"
#include "ui_avvio.h"

avvio::avvio(QWidget *parent) : QWidget(parent), commonClass(), ui(new Ui_avvio)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);

    // The wait text is never shown.
    ui->waitLabel->setFont(font33);
    ui->waitLabel->hide();

    ui->swVerLabel->setFont(font23);
    ui->fsVerLabel->setFont(font23);
    ui->swVerLabel->setText(QString("Sw Ver: ") + setupPages::swVersionText());
    ui->fsVerLabel->setText(QString("Fs Ver: ") + readFsVersion() + QString("\n"));
}

// Only the form object needs deleting; the widgets are children of the page.
avvio::~avvio() { delete ui; }
