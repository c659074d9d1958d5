/*
 * Wires the button's signals to two empty slots at construction, leaving QPushButton's behaviour
 * unchanged.
 */
#include "mzrpushbutton.h"

mzrPushButton::mzrPushButton(QString const &text, QWidget *parent) : QPushButton(text, parent)
{
    connect(this, &QPushButton::pressed, this, &mzrPushButton::slotPressedClicked);
    // One full click runs this slot twice: on press, then again after slotReleased().
    connect(this, &QPushButton::clicked, this, &mzrPushButton::slotPressedClicked);
    connect(this, &QPushButton::released, this, &mzrPushButton::slotReleased);
}

mzrPushButton::~mzrPushButton() = default;

void mzrPushButton::slotPressedClicked() {}

void mzrPushButton::slotReleased() {}
