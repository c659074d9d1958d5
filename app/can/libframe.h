// Frame records of the CAN bus library: one CAN frame as the application
// sees it, with its constructors and accessors.
//
// Records are heap-allocated by the constructors, owned by whoever made
// them and freed with CANLib_DeleteFrame. Every accessor accepts a NULL
// record and then does nothing (setters) or returns its "none" value.
#ifndef LIBFRAME_H
#define LIBFRAME_H

#include <cstdint>

// Values of frameType.
enum {
    CANLib_TypeStandard = 0,  // 11-bit identifier
    CANLib_TypeExtended = 1,  // 29-bit identifier
    CANLib_TypeError = 2,     // error frame: frameRtr holds the error id, frameId the error data
    CANLib_TypeEmpty = 3,     // no frame yet
};

enum { CANLib_MaxDataLen = 8 };

struct _CANLib_Frame {
    uint8_t frameType;   // CANLib_Type...
    uint8_t frameRtr;    // remote-request flag 0 or 1 (error id in an error frame)
    uint32_t frameId;    // identifier without flag bits (error data in an error frame)
    uint8_t frameLen;    // data length 0..8
    uint8_t frameData[CANLib_MaxDataLen];  // only the first frameLen bytes are meaningful
    int32_t frameIface;  // interface number 0..3 (can0..can3)
};

// Constructors: NULL when data is NULL, len > 8 or memory is exhausted.
// Records are zero-filled before the values are stored.
_CANLib_Frame *CANLib_NewFrame(int iface, uint8_t type, uint8_t rtr, uint32_t id, const uint8_t *data,
                               uint8_t len);
_CANLib_Frame *CANLib_NewStdFrame(int iface, uint32_t id, const uint8_t *data, uint8_t len);
_CANLib_Frame *CANLib_NewExtFrame(int iface, uint32_t id, const uint8_t *data, uint8_t len);
_CANLib_Frame *CANLib_NewRTRStdFrame(int iface, uint32_t id, const uint8_t *data, uint8_t len);
_CANLib_Frame *CANLib_NewRTRExtFrame(int iface, uint32_t id, const uint8_t *data, uint8_t len);
// A zero-filled record of type CANLib_TypeEmpty; NULL when memory is exhausted.
_CANLib_Frame *CANLib_NewEmptyFrame();
void CANLib_DeleteFrame(_CANLib_Frame *f);

// Copies the whole record (nothing when either is NULL).
void CANLib_FrameCopy(_CANLib_Frame *dst, const _CANLib_Frame *src);

// Identifier: the setter does nothing for an error frame; the getter
// returns -1 for NULL, an error frame or an empty record.
void CANLib_FrameSetID(_CANLib_Frame *f, uint32_t id);
int CANLib_FrameGetID(const _CANLib_Frame *f);

// Data: the setter copies len bytes and sets frameLen (nothing for an
// error frame, len > 8, or NULL data with a length); the getter copies
// frameLen bytes into buf (room for 8) and returns frameLen, or 255 with
// nothing copied for NULL, a NULL buf, an error frame or an empty record.
void CANLib_FrameSetData(_CANLib_Frame *f, const uint8_t *data, uint8_t len);
uint8_t CANLib_FrameGetData(const _CANLib_Frame *f, uint8_t *buf);
uint8_t CANLib_FrameGetDataLen(const _CANLib_Frame *f);

// 1 when either record is NULL or empty, n is negative or either length
// is below n; else the comparison of the first n data bytes: 0 when
// equal, -1 or 1 as the first differing byte of a is below or above b's.
int CANLib_FrameDataCmp(const _CANLib_Frame *a, const _CANLib_Frame *b, int n);

void CANLib_FrameSetRTR(_CANLib_Frame *f, uint8_t rtr);
uint8_t CANLib_FrameGetRTR(const _CANLib_Frame *f);  // 255 for NULL, error or empty
void CANLib_FrameSetType(_CANLib_Frame *f, uint8_t type);
uint8_t CANLib_FrameGetType(const _CANLib_Frame *f);  // 255 for NULL
void CANLib_FrameSetIface(_CANLib_Frame *f, int iface);
int CANLib_FrameGetIface(const _CANLib_Frame *f);  // -1 for NULL or empty
// 1 for an empty record (and for NULL), else 0.
int CANLib_FrameIsEmpty(const _CANLib_Frame *f);

#endif  // LIBFRAME_H
