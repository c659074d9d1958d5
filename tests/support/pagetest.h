// What the page tests of the operator application share: the parent that
// stands in for MainWindow, keys offered to a page the way MainWindow
// offers them, and the implement state right after start-up.
#pragma once

#include "tsdata.h"

#include <QKeyEvent>
#include <QWidget>
#include <vector>

namespace pagetest {

// MainWindow's place in the tests: the shown parent (272 x 480) of the page
// under test, which collects the key codes of the presses and of the
// releases that the page lets through.
class hub : public QWidget
{
public:
    hub();
    std::vector<int> received;
    std::vector<int> released;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
};

// A key press, `times` times, or a key release handed to a page as
// MainWindow hands it (sendKeyEvent).
template <class Page>
void press(Page &page, int key, int times = 1)
{
    for (int i = 0; i < times; ++i) {
        QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier);
        page.sendKeyEvent(&ev);
    }
}
template <class Page>
void release(Page &page, int key)
{
    QKeyEvent ev(QEvent::KeyRelease, key, Qt::NoModifier);
    page.sendKeyEvent(&ev);
}

// The implement state as MainWindow sets it at start-up with no CAN
// traffic: every received value -10, drum, additive, reserve alarm and
// faults 0, the given desired flow rate.
tsData startupData(int portataDesiderata = 800);

}  // namespace pagetest
