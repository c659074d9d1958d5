/*
 * Keeps a singly linked list of heap nodes, keyed by identifier and interface. Insertion refuses a
 * key already present, so modifying and deleting can stop at the first match. The caller holds the
 * head pointer; nodes are allocated and freed here.
 */
#include "list.h"

#include <cstdlib>

namespace {

// Type and remote flag play no part: a standard and an extended frame with identifier 5 on
// interface 0 match.
bool same_message(const _CANLib_Frame &a, const _CANLib_Frame *b)
{
    return CANLib_FrameGetID(&a) == CANLib_FrameGetID(b) && a.frameIface == b->frameIface;
}

}  // namespace

int insert_msg(timed_msg **head, const _CANLib_Frame *frame, int period_ms)
{
    if (head == nullptr || frame == nullptr)
        return -1;
    for (timed_msg *n = *head; n != nullptr; n = n->next) {
        if (same_message(n->frameCopy, frame))
            return -1;
    }
    auto *node = static_cast<timed_msg *>(std::calloc(1, sizeof(timed_msg)));
    if (node == nullptr)
        return -1;
    node->frameCopy = *frame;
    node->period_ms = period_ms;
    node->next = *head;
    *head = node;
    return 0;
}

int modify_msg(timed_msg *first, const _CANLib_Frame *frame)
{
    if (frame == nullptr)
        return -1;
    for (timed_msg *n = first; n != nullptr; n = n->next) {
        if (same_message(n->frameCopy, frame)) {
            n->frameCopy = *frame;
            return 0;
        }
    }
    return -1;
}

int delete_msg(timed_msg **head, const _CANLib_Frame *frame)
{
    if (head == nullptr || frame == nullptr)
        return -1;
    // link addresses the pointer that leads to the node, so unlinking the first one updates *head
    // without a special case.
    for (timed_msg **link = head; *link != nullptr; link = &(*link)->next) {
        timed_msg *n = *link;
        if (same_message(n->frameCopy, frame)) {
            *link = n->next;
            std::free(n);
            return 0;
        }
    }
    return 0;
}
