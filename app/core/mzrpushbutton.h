// A push button whose pressed, clicked and released signals reach slots
// of its own, which do nothing. Declared by the application; no form or
// page creates one.
#ifndef MZRPUSHBUTTON_H
#define MZRPUSHBUTTON_H

#include <QPushButton>

class mzrPushButton : public QPushButton
{
    Q_OBJECT

public:
    mzrPushButton(QString const &text, QWidget *parent);
    ~mzrPushButton() override;

public slots:
    void slotPressedClicked();
    void slotReleased();
};

#endif  // MZRPUSHBUTTON_H
