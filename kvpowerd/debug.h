// The build switch for the daemon's trace lines ("kvpowerd[debug]: ...").
// Delivered builds leave it at 0; configure with -DKVPOWERD_DEBUG=ON to
// get the traces.
#ifndef KVPOWERD_DEBUG_H
#define KVPOWERD_DEBUG_H

#ifndef KVPOWERD_DEBUG
#define KVPOWERD_DEBUG 0
#endif

// Tested as a plain condition so that every trace line is compiled (and
// its format checked) in every build.
constexpr int debug = KVPOWERD_DEBUG;

#endif
