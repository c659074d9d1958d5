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

#endif
