// Module api: the request socket and its clients.
#ifndef KVPOWERD_API_SERVER_H
#define KVPOWERD_API_SERVER_H

#include "config.h"
#include "kvpowerd_api.h"

#define API_MAX_CLIENTS 10

// Creates, binds and listens on the request socket; 0 or -1.
int InitializeApi(void);
// Closes every client and the socket, and removes the socket file.
void ReleaseApi(void);
// Waits up to the time-out for the socket and serves it once. Requests
// change time-outs and device states in the configuration.
void CheckApi(AppConfig_t *p_Config, unsigned p_TimeoutMs);
void SendApiEventModeChange(kvpowerd_pwr_mode_t p_Mode);
void SendApiEventModePropagate(kvpowerd_pwr_mode_t p_Mode, unsigned p_Seconds);
// Takes a connected, non-blocking client socket into the first free slot
// and returns the slot; with all slots taken the socket is closed and the
// result is -1.
int StoreApiConnection(int p_Socket);
// Serves one slot whose socket is readable: one receive; a whole record is
// handled, a part of one is kept until the rest arrives, and a client that
// has closed (or whose receive failed) is closed and its slot freed.
void HandleApiRequest(AppConfig_t *p_Config, int p_Slot);

#endif
