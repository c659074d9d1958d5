/*
 * Creates, copies and reads the heap records that each carry one CAN frame between the bus library
 * and its callers. A record's type decides what it answers: an empty or error record yields -1 or
 * 255 instead of an identifier, data, length or RTR value, and the setters for those leave an
 * error record alone. The type is therefore set before the contents. Records come from calloc and
 * belong to the caller until CANLib_DeleteFrame.
 */
#include "libframe.h"

#include <cstdlib>
#include <cstring>

_CANLib_Frame *CANLib_NewFrame(int iface, uint8_t type, uint8_t rtr, uint32_t id, const uint8_t *data,
                               uint8_t len)
{
    // Data is required even for length 0. The type and identifier are taken as given, without a
    // check or a mask.
    if (data == nullptr || len > CANLib_MaxDataLen)
        return nullptr;
    auto *f = static_cast<_CANLib_Frame *>(std::calloc(1, sizeof(_CANLib_Frame)));
    if (f == nullptr)
        return nullptr;
    f->frameType = type;
    f->frameRtr = rtr;
    f->frameId = id;
    f->frameLen = len;
    std::memcpy(f->frameData, data, len);
    f->frameIface = iface;
    return f;
}

_CANLib_Frame *CANLib_NewStdFrame(int iface, uint32_t id, const uint8_t *data, uint8_t len)
{
    return CANLib_NewFrame(iface, CANLib_TypeStandard, 0, id, data, len);
}

_CANLib_Frame *CANLib_NewExtFrame(int iface, uint32_t id, const uint8_t *data, uint8_t len)
{
    return CANLib_NewFrame(iface, CANLib_TypeExtended, 0, id, data, len);
}

_CANLib_Frame *CANLib_NewRTRStdFrame(int iface, uint32_t id, const uint8_t *data, uint8_t len)
{
    return CANLib_NewFrame(iface, CANLib_TypeStandard, 1, id, data, len);
}

_CANLib_Frame *CANLib_NewRTRExtFrame(int iface, uint32_t id, const uint8_t *data, uint8_t len)
{
    return CANLib_NewFrame(iface, CANLib_TypeExtended, 1, id, data, len);
}

_CANLib_Frame *CANLib_NewEmptyFrame()
{
    auto *f = static_cast<_CANLib_Frame *>(std::calloc(1, sizeof(_CANLib_Frame)));
    if (f != nullptr)
        f->frameType = CANLib_TypeEmpty;
    return f;
}

// Null is accepted, since free ignores it; the QCanTap destructor relies on that after a run.
void CANLib_DeleteFrame(_CANLib_Frame *f) { std::free(f); }

void CANLib_FrameCopy(_CANLib_Frame *dst, const _CANLib_Frame *src)
{
    // The whole record is copied, type and interface included, so copying an empty frame makes dst
    // empty.
    if (dst != nullptr && src != nullptr && dst != src)
        *dst = *src;
}

void CANLib_FrameSetID(_CANLib_Frame *f, uint32_t id)
{
    // An empty record takes the identifier, but CANLib_FrameGetID keeps returning -1 until the
    // type is changed.
    if (f == nullptr || f->frameType == CANLib_TypeError)
        return;
    f->frameId = id;
}

int CANLib_FrameGetID(const _CANLib_Frame *f)
{
    if (f == nullptr || f->frameType == CANLib_TypeError || f->frameType == CANLib_TypeEmpty)
        return -1;
    return static_cast<int>(f->frameId);
}

void CANLib_FrameSetData(_CANLib_Frame *f, const uint8_t *data, uint8_t len)
{
    if (f == nullptr || len > CANLib_MaxDataLen || f->frameType == CANLib_TypeError)
        return;
    if (data == nullptr && len != 0)
        return;
    // Bytes beyond len keep their old content: writing 2 bytes over 8 leaves six old ones, which
    // frameLen then excludes.
    if (len != 0)
        std::memcpy(f->frameData, data, len);
    f->frameLen = len;
}

uint8_t CANLib_FrameGetData(const _CANLib_Frame *f, uint8_t *buf)
{
    if (f == nullptr || buf == nullptr || f->frameType == CANLib_TypeError ||
        f->frameType == CANLib_TypeEmpty)
        return 255;
    // frameLen never exceeds 8 through this library; a record written by
    // hand is still never read past its data.
    size_t len = f->frameLen <= CANLib_MaxDataLen ? f->frameLen : static_cast<size_t>(CANLib_MaxDataLen);
    // The buffer is not padded: with length 3 its bytes from index 3 on stay as the caller left
    // them.
    std::memcpy(buf, f->frameData, len);
    return f->frameLen;
}

uint8_t CANLib_FrameGetDataLen(const _CANLib_Frame *f)
{
    if (f == nullptr || f->frameType == CANLib_TypeError || f->frameType == CANLib_TypeEmpty)
        return 255;
    return f->frameLen;
}

int CANLib_FrameDataCmp(const _CANLib_Frame *a, const _CANLib_Frame *b, int n)
{
    if (a == nullptr || b == nullptr || n < 0)
        return 1;
    if (a->frameType == CANLib_TypeEmpty || b->frameType == CANLib_TypeEmpty)
        return 1;
    // With n = 4 a frame of length 2 gives 1, the same result as greater data, so 1 need not mean
    // an ordering.
    if (a->frameLen < n || b->frameLen < n || n > CANLib_MaxDataLen)
        return 1;
    int r = std::memcmp(a->frameData, b->frameData, static_cast<size_t>(n));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void CANLib_FrameSetRTR(_CANLib_Frame *f, uint8_t rtr)
{
    if (f == nullptr || f->frameType == CANLib_TypeError)
        return;
    f->frameRtr = rtr;
}

uint8_t CANLib_FrameGetRTR(const _CANLib_Frame *f)
{
    if (f == nullptr || f->frameType == CANLib_TypeError || f->frameType == CANLib_TypeEmpty)
        return 255;
    return f->frameRtr;
}

void CANLib_FrameSetType(_CANLib_Frame *f, uint8_t type)
{
    // There is no type check here, so this call can turn an empty or error record into a usable
    // one.
    if (f != nullptr)
        f->frameType = type;
}

uint8_t CANLib_FrameGetType(const _CANLib_Frame *f) { return f == nullptr ? 255 : f->frameType; }

void CANLib_FrameSetIface(_CANLib_Frame *f, int iface)
{
    if (f != nullptr)
        f->frameIface = iface;
}

int CANLib_FrameGetIface(const _CANLib_Frame *f)
{
    // An error record still reports its interface, unlike its identifier and data.
    if (f == nullptr || f->frameType == CANLib_TypeEmpty)
        return -1;
    return f->frameIface;
}

int CANLib_FrameIsEmpty(const _CANLib_Frame *f)
{
    // Null counts as empty, so a result of 0 also means that there is a record.
    return f == nullptr || f->frameType == CANLib_TypeEmpty ? 1 : 0;
}
