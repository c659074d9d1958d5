/*
 * Gathers the key codes that reach the parent widget; its handlers pass nothing on to QWidget's
 * own.
 */
#include "pagetest.h"

namespace pagetest {

hub::hub()
{
    resize(272, 480);
    show();
}

void hub::keyPressEvent(QKeyEvent *e) { received.push_back(e->key()); }

void hub::keyReleaseEvent(QKeyEvent *e) { released.push_back(e->key()); }

tsData startupData(int portataDesiderata) { return startupTsData(portataDesiderata); }

}  // namespace pagetest
