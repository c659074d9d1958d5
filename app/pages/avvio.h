// The splash page: the start-up picture with the software version and the
// file-system version, shown while MainWindow builds the other pages.
//
// Unlike the other pages it has no text table, no unit system and none of
// the page operations: MainWindow shows and hides it with setVisible only.
#ifndef AVVIO_H
#define AVVIO_H

#include "common.h"

#include <QWidget>

class Ui_avvio;

class avvio : public QWidget, public commonClass
{
    Q_OBJECT

public:
    explicit avvio(QWidget *parent);
    ~avvio() override;

    Ui_avvio *ui;
};

#endif  // AVVIO_H
