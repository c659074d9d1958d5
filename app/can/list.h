// The list of timed (cyclic) messages that the CAN bus library keeps, so
// that it can withdraw them from the kernel and arm them again.
#ifndef CAN_LIST_H
#define CAN_LIST_H

#include "libframe.h"

struct timed_msg {
    _CANLib_Frame frameCopy;  // the frame as last set up
    int period_ms;            // cycle time in milliseconds
    timed_msg *next;          // NULL at the end
};

// Puts a copy of the frame with its period in front of the list. -1 when
// a node with the same identifier and interface is listed already, the
// frame or the head is NULL, or memory is exhausted; else 0.
int insert_msg(timed_msg **head, const _CANLib_Frame *frame, int period_ms);

// Copies the frame over the first node with the same identifier and
// interface (its period stays). -1 for a NULL frame, an empty list or no
// match; else 0.
int modify_msg(timed_msg *first, const _CANLib_Frame *frame);

// Unlinks and frees the first node with the same identifier and interface.
// -1 only for a NULL frame or head; 0 otherwise, also when nothing matched.
int delete_msg(timed_msg **head, const _CANLib_Frame *frame);

#endif  // CAN_LIST_H
