// Module api: the request socket, its ten client slots and the handling of
// every request. Everything here runs in the main loop thread.
//
// Records are 28 bytes and travel whole: a short receive is kept until the
// rest of the record has arrived, and a client that cannot take a whole
// record is closed (on a Unix stream socket a record this small is queued
// whole or not at all, so nothing torn is left on the wire).
#include "api.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "event.h"

namespace {

// Connections the kernel may hold waiting; CheckApi() accepts at most one per call.
const int kBacklog = 10;
// The socket is for the daemon's owner and group only.
const mode_t kSocketMode = 0660;

// The server state shared by all functions here. A client's index in Clients is also its index in
// g_Partial.
typedef struct {
    int Socket;                    // listening socket
    int Clients[API_MAX_CLIENTS];  // connected clients; -1 marks a free slot
} Api_t;

// An entry left out of this list would start as 0, which is a valid descriptor and not a free
// slot.
Api_t g_Api = {-1, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};

// The bytes of a record received so far, per slot.
struct Partial {
    unsigned char bytes[sizeof(kvpowerd_msg_t)];
    // Stays below the record size between calls, so the next receive always asks for at least one
    // byte; a receive of 0 bytes would look like a closed connection.
    size_t have;
};
Partial g_Partial[API_MAX_CLIENTS];

kvpowerd_msg_t NewMessage(kvpowerd_cmd_t p_Command)
{
    kvpowerd_msg_t msg;
    memset(&msg, 0, sizeof msg);  // bytes no member uses go out as 0
    msg.command = p_Command;
    return msg;
}

// Closes the descriptor and frees the slot that holds it. Both belong together, as the kernel may
// give the same number to the next connection. Bytes of an unfinished record are dropped so that
// they cannot become the start of another client's record.
void CloseApiConnection(int p_Socket)
{
    close(p_Socket);
    for (int i = 0; i < API_MAX_CLIENTS; ++i) {
        if (g_Api.Clients[i] == p_Socket) {
            g_Api.Clients[i] = -1;
            g_Partial[i].have = 0;
        }
    }
}

int SetApiSocketNonBlocking(int p_Socket)
{
    // The present flags are read first so that only O_NONBLOCK is added. In blocking mode one
    // client that stops reading could hold up the whole main loop.
    int flags = fcntl(p_Socket, F_GETFL);
    if (flags < 0 || fcntl(p_Socket, F_SETFL, flags | O_NONBLOCK) != 0)
        return -1;
    return 0;
}

// One whole record, or the client is closed: 0 or -1.
int SendApiMessage(int p_Socket, const kvpowerd_msg_t *p_Msg)
{
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a send to a vanished client into an error; the SIGPIPE raised
        // otherwise would end the process by default. Only an interrupted send is repeated: a full
        // queue (EAGAIN) counts as failure and costs the client its connection.
        n = send(p_Socket, p_Msg, sizeof *p_Msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof *p_Msg)) {
        CloseApiConnection(p_Socket);
        return -1;
    }
    return 0;
}

// Reaches the client whose request caused the change too, and serves as its reply. A failed send
// frees only that client's slot, so the loop goes on to the others.
void SendApiMessageBroadcast(const kvpowerd_msg_t *p_Msg)
{
    for (int i = 0; i < API_MAX_CLIENTS; ++i) {
        if (g_Api.Clients[i] >= 0)
            SendApiMessage(g_Api.Clients[i], p_Msg);
    }
}

// The record names the refused command, so that the client can tell which request the error
// belongs to.
void SendAPIError(int p_Socket, kvpowerd_err_type_t p_Type, kvpowerd_cmd_t p_Command)
{
    kvpowerd_msg_t msg = NewMessage(KVPOWERD_CMD_ERROR);
    msg.data.error.command = p_Command;
    msg.data.error.errorType = p_Type;
    SendApiMessage(p_Socket, &msg);
}

// The state reported is the one configured for low-power mode. With p_Broadcast set, p_Socket is
// not used.
void SendDevice(int p_Socket, kvpowerd_cmd_t p_Command, const DevConfig_t *p_Dev, bool p_Broadcast)
{
    kvpowerd_msg_t msg = NewMessage(p_Command);
    // strncpy() pads a shorter name with zeros, but a name that fills the field goes out without a
    // terminator, so the receiver has to bound it.
    strncpy(msg.data.device.name, p_Dev->Name, sizeof msg.data.device.name);
    msg.data.device.state = p_Dev->State[KVPOWERD_PWR_MODE_LOW_POWER];
    if (p_Broadcast)
        SendApiMessageBroadcast(&msg);
    else
        SendApiMessage(p_Socket, &msg);
}

// Builds every record made of a mode and a number of seconds: timeouts, propagation times and the
// propagate event. With p_Broadcast set, p_Socket is not used.
void SendTimeout(int p_Socket, kvpowerd_cmd_t p_Command, uint32_t p_Mode, uint32_t p_Seconds, bool p_Broadcast)
{
    kvpowerd_msg_t msg = NewMessage(p_Command);
    msg.data.timeout.mode = p_Mode;
    msg.data.timeout.timeout = p_Seconds;
    if (p_Broadcast)
        SendApiMessageBroadcast(&msg);
    else
        SendApiMessage(p_Socket, &msg);
}

// The device the request names: its name is bounded to its 16 bytes, with
// or without a terminator.
DevConfig_t *RequestedDevice(AppConfig_t *p_Config, const kvpowerd_msg_t *p_Msg)
{
    char name[KVPOWERD_NAME_SIZE + 1];
    memcpy(name, p_Msg->data.device.name, KVPOWERD_NAME_SIZE);
    name[KVPOWERD_NAME_SIZE] = '\0';
    return GetDevice(&p_Config->Device, name);
}

void HandleGetTimeout(AppConfig_t *p_Config, int p_Socket, const kvpowerd_msg_t *p_Msg)
{
    uint32_t mode = p_Msg->data.timeout.mode;
    // The mode is whatever number the client sent and becomes an array index, so only these three
    // values may get as far as Modes.
    if (mode == KVPOWERD_PWR_MODE_LOW_POWER || mode == KVPOWERD_PWR_MODE_SLEEP ||
        mode == KVPOWERD_PWR_MODE_SILENT_ON)
        SendTimeout(p_Socket, KVPOWERD_CMD_TIMEOUT, mode, p_Config->Modes[mode].Timeout, false);
    else
        SendAPIError(p_Socket, KVPOWERD_ERR_NOT_SUPPORTED, KVPOWERD_CMD_GET_TIMEOUT);
}

void HandleSetTimeout(AppConfig_t *p_Config, int p_Socket, const kvpowerd_msg_t *p_Msg)
{
    uint32_t mode = p_Msg->data.timeout.mode;
    uint32_t value = p_Msg->data.timeout.timeout;
    if (mode == KVPOWERD_PWR_MODE_SILENT_ON || mode == KVPOWERD_PWR_MODE_LOW_POWER) {
        if (value > CONFIG_MAX_TIMEOUT) {
            printf("kvpowerd: silent-on/low-power timeout exceeds maximum of %d s, truncating!\n",
                   CONFIG_MAX_TIMEOUT);
            value = CONFIG_MAX_TIMEOUT;
        }
    } else if (mode == KVPOWERD_PWR_MODE_SLEEP) {
        if (value > CONFIG_MAX_TIMEOUT) {
            printf("kvpowerd: sleep timeout exceeds maximum of %d s, truncating!\n", CONFIG_MAX_TIMEOUT);
            value = CONFIG_MAX_TIMEOUT;
        }
    } else {
        // Leaving here also keeps an unknown mode from being used as an index into Modes below.
        SendAPIError(p_Socket, KVPOWERD_ERR_NOT_SUPPORTED, KVPOWERD_CMD_SET_TIMEOUT);
        return;
    }
    // Compared after truncation: a request above the maximum, made while the maximum is already
    // set, is answered with "already set" and changes nothing.
    if (p_Config->Modes[mode].Timeout == value) {
        SendAPIError(p_Socket, KVPOWERD_ERR_ALREADY_SET, KVPOWERD_CMD_SET_TIMEOUT);
        return;
    }
    // A running countdown keeps its length; the value applies from its next start.
    p_Config->Modes[mode].Timeout = value;
    // Carries the value now in force, which is how a client learns that its request was truncated.
    SendTimeout(p_Socket, KVPOWERD_CMD_TIMEOUT, mode, value, true);
}

void HandleGetDevice(AppConfig_t *p_Config, int p_Socket, const kvpowerd_msg_t *p_Msg)
{
    DevConfig_t *dev = RequestedDevice(p_Config, p_Msg);
    if (dev == nullptr)
        SendAPIError(p_Socket, KVPOWERD_ERR_NO_DEVICE, KVPOWERD_CMD_GET_DEVICE);
    else
        SendDevice(p_Socket, KVPOWERD_CMD_DEVICE, dev, false);
}

void HandleSetDevice(AppConfig_t *p_Config, int p_Socket, const kvpowerd_msg_t *p_Msg)
{
    DevConfig_t *dev = RequestedDevice(p_Config, p_Msg);
    uint32_t state = p_Msg->data.device.state;
    // The device is checked first because the comparison with the current state reads through dev.
    if (dev == nullptr) {
        SendAPIError(p_Socket, KVPOWERD_ERR_NO_DEVICE, KVPOWERD_CMD_SET_DEVICE);
    } else if (state > KVPOWERD_DEV_STATE_ON) {
        // The state is unsigned, so a negative number from a client arrives as a very large one
        // and is refused here as well, before the cast to the enumeration.
        SendAPIError(p_Socket, KVPOWERD_ERR_NOT_SUPPORTED, KVPOWERD_CMD_SET_DEVICE);
    } else if (state == dev->State[KVPOWERD_PWR_MODE_LOW_POWER]) {
        SendAPIError(p_Socket, KVPOWERD_ERR_ALREADY_SET, KVPOWERD_CMD_SET_DEVICE);
    } else {
        // Applies at the next entry into low-power.
        dev->State[KVPOWERD_PWR_MODE_LOW_POWER] = static_cast<kvpowerd_dev_state_t>(state);
        SendDevice(p_Socket, KVPOWERD_CMD_DEVICE, dev, true);
    }
}

// Sends one record per device, numbered from 0, then a closing record with end set and the device
// count as its sequence. Two devices give 0, 1 and a closing 2; an empty list gives just a closing
// 0.
void HandleGetDeviceList(AppConfig_t *p_Config, int p_Socket)
{
    int32_t count = 0;
    for (const DevConfig_t *dev = p_Config->Device; dev != nullptr; dev = dev->Next) {
        kvpowerd_msg_t msg = NewMessage(KVPOWERD_CMD_DEVICELIST);
        strncpy(msg.data.list.name, dev->Name, sizeof msg.data.list.name);
        msg.data.list.sequence = count++;
        msg.data.list.end = 0;
        // A failed send has already closed the socket, so neither further devices nor the closing
        // record may be sent on it.
        if (SendApiMessage(p_Socket, &msg) != 0)
            return;  // the client is gone
    }
    kvpowerd_msg_t end = NewMessage(KVPOWERD_CMD_DEVICELIST);
    end.data.list.sequence = count;
    end.data.list.end = 1;
    SendApiMessage(p_Socket, &end);
}

void HandleSetMode(AppConfig_t *p_Config, int p_Socket, const kvpowerd_msg_t *p_Msg)
{
    // Clients can ask for on and low-power only. The comparison with the current mode comes first,
    // so naming another mode that is current gives "already set" and not "not supported".
    uint32_t mode = p_Msg->data.power.mode;
    // No reply: an accepted change shows as the mode-change broadcast.
    if (mode == GetCurrentPowerMode())
        SendAPIError(p_Socket, KVPOWERD_ERR_ALREADY_SET, KVPOWERD_CMD_SET_MODE);
    else if (mode == KVPOWERD_PWR_MODE_ON)
        DoEvent(p_Config, EVENT_API_ON, nullptr);
    else if (mode == KVPOWERD_PWR_MODE_LOW_POWER)
        DoEvent(p_Config, EVENT_API_LOW_POWER, nullptr);
    else
        SendAPIError(p_Socket, KVPOWERD_ERR_NOT_SUPPORTED, KVPOWERD_CMD_SET_MODE);
}

void HandleSetPropagationTime(AppConfig_t *p_Config, int p_Socket, const kvpowerd_msg_t *p_Msg)
{
    // Sleep is the one mode whose propagation time clients can change.
    if (p_Msg->data.timeout.mode != KVPOWERD_PWR_MODE_SLEEP) {
        SendAPIError(p_Socket, KVPOWERD_ERR_NOT_SUPPORTED, KVPOWERD_CMD_SET_PROPAGATION_TIME);
        return;
    }
    uint32_t value = p_Msg->data.timeout.timeout;
    if (value > CONFIG_MAX_PROPAGATION_TIME) {
        printf("kvpowerd: %s propagation time exceeds maximum of %d s, truncating!\n",
               ModeStr(KVPOWERD_PWR_MODE_SLEEP), CONFIG_MAX_PROPAGATION_TIME);
        value = CONFIG_MAX_PROPAGATION_TIME;
    }
    // A reference, so that the assignment below changes the configuration itself and not a copy.
    ModeConfiguration_t &sleep = p_Config->Modes[KVPOWERD_PWR_MODE_SLEEP];
    if (sleep.PropagationTime == value) {
        SendAPIError(p_Socket, KVPOWERD_ERR_ALREADY_SET, KVPOWERD_CMD_SET_PROPAGATION_TIME);
        return;
    }
    sleep.PropagationTime = value;
    SendTimeout(p_Socket, KVPOWERD_CMD_PROPAGATION_TIME, KVPOWERD_PWR_MODE_SLEEP, value, true);
}

// Passes a number of seconds on to the event handling. Unlike the set requests it stores nothing
// in the configuration, compares with no earlier value and sends no reply of its own on success.
void HandleRetardMode(AppConfig_t *p_Config, int p_Socket, const kvpowerd_msg_t *p_Msg)
{
    if (p_Msg->data.timeout.mode != KVPOWERD_PWR_MODE_SLEEP) {
        SendAPIError(p_Socket, KVPOWERD_ERR_NOT_SUPPORTED, KVPOWERD_CMD_RETARD_MODE);
        return;
    }
    uint32_t value = p_Msg->data.timeout.timeout;
    if (value > CONFIG_MAX_PROPAGATION_TIME) {
        printf("kvpowerd: %s retard mode change request exceeds maximum of %d s, truncating!\n",
               ModeStr(KVPOWERD_PWR_MODE_SLEEP), CONFIG_MAX_PROPAGATION_TIME);
        value = CONFIG_MAX_PROPAGATION_TIME;
    }
    // The seconds are the pointer's value, not an address: the receiver has to cast them back and
    // must not dereference them.
    DoEvent(p_Config, EVENT_API_RETARD, reinterpret_cast<void *>(static_cast<uintptr_t>(value)));
}

// Handles one complete record. Requests are answered on p_Socket, by a broadcast or through an
// event, and a failed send may close p_Socket before this returns.
void HandleApiMessage(AppConfig_t *p_Config, int p_Socket, const kvpowerd_msg_t *p_Msg)
{
    // Held as a plain number because a client can send one that is outside the enumeration; the
    // default branch answers those.
    const uint32_t command = p_Msg->command;
    switch (command) {
    case KVPOWERD_CMD_GET_TIMEOUT:
        HandleGetTimeout(p_Config, p_Socket, p_Msg);
        break;
    case KVPOWERD_CMD_SET_TIMEOUT:
        HandleSetTimeout(p_Config, p_Socket, p_Msg);
        break;
    case KVPOWERD_CMD_GET_DEVICE:
        HandleGetDevice(p_Config, p_Socket, p_Msg);
        break;
    case KVPOWERD_CMD_SET_DEVICE:
        HandleSetDevice(p_Config, p_Socket, p_Msg);
        break;
    case KVPOWERD_CMD_GET_DEVICELIST:
        HandleGetDeviceList(p_Config, p_Socket);
        break;
    case KVPOWERD_CMD_GET_MODE: {
        kvpowerd_msg_t msg = NewMessage(KVPOWERD_CMD_MODE);
        msg.data.power.mode = GetCurrentPowerMode();
        SendApiMessage(p_Socket, &msg);
        break;
    }
    case KVPOWERD_CMD_SET_MODE:
        HandleSetMode(p_Config, p_Socket, p_Msg);
        break;
    case KVPOWERD_CMD_REBOOT:
        // Reboot and halt go straight to the event handling, with no check of the current mode and
        // no reply from here.
        DoEvent(p_Config, EVENT_API_REBOOT, nullptr);
        break;
    case KVPOWERD_CMD_HALT:
        DoEvent(p_Config, EVENT_API_HALT, nullptr);
        break;
    case KVPOWERD_CMD_GET_PROPAGATION_TIME:
        if (p_Msg->data.timeout.mode == KVPOWERD_PWR_MODE_SLEEP)
            SendTimeout(p_Socket, KVPOWERD_CMD_PROPAGATION_TIME, KVPOWERD_PWR_MODE_SLEEP,
                        p_Config->Modes[KVPOWERD_PWR_MODE_SLEEP].PropagationTime, false);
        else
            SendAPIError(p_Socket, KVPOWERD_ERR_NOT_SUPPORTED, KVPOWERD_CMD_GET_PROPAGATION_TIME);
        break;
    case KVPOWERD_CMD_SET_PROPAGATION_TIME:
        HandleSetPropagationTime(p_Config, p_Socket, p_Msg);
        break;
    case KVPOWERD_CMD_RETARD_MODE:
        HandleRetardMode(p_Config, p_Socket, p_Msg);
        break;
    case KVPOWERD_CMD_GET_API_VERSION: {
        kvpowerd_msg_t msg = NewMessage(KVPOWERD_CMD_API_VERSION);
        msg.data.apiVersion = KVPOWERD_API_VERSION;
        SendApiMessage(p_Socket, &msg);
        break;
    }
    // Known commands that a client may not send. They are kept apart from the default branch so
    // that the client gets a distinct error.
    case KVPOWERD_CMD_TIMEOUT:
    case KVPOWERD_CMD_DEVICE:
    case KVPOWERD_CMD_DEVICELIST:
    case KVPOWERD_CMD_MODE:
    case KVPOWERD_CMD_MODE_CHANGE:
    case KVPOWERD_CMD_PROPAGATION_TIME:
    case KVPOWERD_CMD_MODE_PROPAGATE:
    case KVPOWERD_CMD_API_VERSION:
    case KVPOWERD_CMD_ERROR:
        SendAPIError(p_Socket, KVPOWERD_ERR_NOT_A_CLIENT_COMMAND, static_cast<kvpowerd_cmd_t>(command));
        break;
    default:
        puts("kvpowerd: unknown API command from client");
        SendAPIError(p_Socket, KVPOWERD_ERR_UNKNOWN_COMMAND, static_cast<kvpowerd_cmd_t>(command));
        break;
    }
}

void HandleNewApiConnection()
{
    // The close-on-exec flag keeps the connection out of programs that the process executes.
    int client = accept4(g_Api.Socket, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        puts("kvpowerd: error while retrieving API connection from client");
        return;
    }
    // On Linux an accepted socket does not take over O_NONBLOCK from the listening one, so it is
    // set for each client.
    if (SetApiSocketNonBlocking(client) != 0) {
        puts("kvpowerd: error while setting API connection to non-blocking");
        close(client);
        return;
    }
    // The socket belongs to the slot table from here on. With no slot free it is already closed on
    // return, so the result needs no check.
    StoreApiConnection(client);
}

}  // namespace

// Takes ownership of p_Socket and returns the lowest free slot, or -1 after closing the socket.
int StoreApiConnection(int p_Socket)
{
    for (int i = 0; i < API_MAX_CLIENTS; ++i) {
        if (g_Api.Clients[i] < 0) {
            g_Api.Clients[i] = p_Socket;
            g_Partial[i].have = 0;
            return i;
        }
    }
    // All slots taken: connected and at once disconnected.
    close(p_Socket);
    return -1;
}

// Does one receive for a slot in use and handles at most one record. If 10 of the 28 bytes arrive,
// they are kept and the next call asks for 18. Bytes of a following record stay in the kernel, so
// select() reports the client again.
void HandleApiRequest(AppConfig_t *p_Config, int p_Slot)
{
    const int client = g_Api.Clients[p_Slot];
    Partial &partial = g_Partial[p_Slot];
    ssize_t n = recv(client, partial.bytes + partial.have, sizeof partial.bytes - partial.have, 0);
    // Nothing to read just now or an interrupted call is no reason to drop the client.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // 0 means that the client closed its end; an unfinished record goes with the connection.
    if (n <= 0) {
        CloseApiConnection(client);
        return;
    }
    partial.have += static_cast<size_t>(n);
    if (partial.have < sizeof partial.bytes)
        return;
    // Works on a copy because the byte buffer is not sure to be aligned for the record. The buffer
    // is emptied before the request is handled, since handling may close this client and free its
    // slot.
    kvpowerd_msg_t msg;
    memcpy(&msg, partial.bytes, sizeof msg);
    partial.have = 0;
    HandleApiMessage(p_Config, client, &msg);
}

// Returns 0, or -1 with the new socket closed again. g_Api.Socket is set as the last step, so a
// failed start never leaves a closed descriptor in it.
int InitializeApi(void)
{
    int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        puts("kvpowerd: couldn't create API socket");
        return -1;
    }
    int one = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A client may vanish between select() and accept4(); in blocking mode the main loop would
    // then hang until the next one connects.
    if (SetApiSocketNonBlocking(sock) != 0) {
        puts("kvpowerd: couldn't set non-blocking mode for API socket");
        close(sock);
        return -1;
    }
    for (int i = 0; i < API_MAX_CLIENTS; ++i) {
        g_Api.Clients[i] = -1;
        g_Partial[i].have = 0;
    }
    // A socket file left by an earlier run would make bind() fail with "address in use".
    unlink(KVPOWERD_API_SOCKET);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    static_assert(sizeof KVPOWERD_API_SOCKET <= sizeof addr.sun_path, "socket path fits");
    memcpy(addr.sun_path, KVPOWERD_API_SOCKET, sizeof KVPOWERD_API_SOCKET);
    // Counts the path without its terminator, which is still present in the zeroed structure.
    socklen_t len = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + strlen(KVPOWERD_API_SOCKET));
    if (bind(sock, reinterpret_cast<struct sockaddr *>(&addr), len) != 0) {
        puts("kvpowerd: couldn't bind API socket");
        close(sock);
        return -1;
    }
    // Not open to every local user. Nobody can connect before listen().
    if (chmod(KVPOWERD_API_SOCKET, kSocketMode) != 0) {
        puts("kvpowerd: couldn't bind API socket");
        // bind() created the file, and closing the socket alone would leave it behind.
        unlink(KVPOWERD_API_SOCKET);
        close(sock);
        return -1;
    }
    listen(sock, kBacklog);
    g_Api.Socket = sock;
    return 0;
}

// Closes the clients, removes the socket file and closes the listening socket. The slots and the
// socket end up as -1, so a second call closes nothing twice.
void ReleaseApi(void)
{
    for (int i = 0; i < API_MAX_CLIENTS; ++i) {
        if (g_Api.Clients[i] >= 0)
            CloseApiConnection(g_Api.Clients[i]);
    }
    unlink(KVPOWERD_API_SOCKET);
    if (g_Api.Socket >= 0)
        close(g_Api.Socket);
    g_Api.Socket = -1;
}

// Waits up to p_TimeoutMs, then either accepts one connection or does one receive for each ready
// client. InitializeApi() must have succeeded before, as FD_SET needs a valid descriptor.
void CheckApi(AppConfig_t *p_Config, unsigned p_TimeoutMs)
{
    fd_set readable;
    // Built anew for each call, because select() overwrites the set with its result.
    FD_ZERO(&readable);
    FD_SET(g_Api.Socket, &readable);
    int highest = g_Api.Socket;
    for (int client : g_Api.Clients) {
        if (client >= 0) {
            FD_SET(client, &readable);
            if (client > highest)
                highest = client;
        }
    }
    struct timeval wait;
    wait.tv_sec = static_cast<time_t>(p_TimeoutMs / 1000);
    // The rest below a second, in microseconds: 1500 ms become 1 s and 500000 us.
    wait.tv_usec = static_cast<suseconds_t>((p_TimeoutMs % 1000) * 1000);
    if (select(highest + 1, &readable, nullptr, nullptr, &wait) <= 0)
        return;  // time-out, or a signal
    if (FD_ISSET(g_Api.Socket, &readable)) {
        // The other ready clients are served at the next call.
        HandleNewApiConnection();
        return;
    }
    for (int i = 0; i < API_MAX_CLIENTS; ++i) {
        // The slot is read only now, since an earlier request in this loop may have closed this
        // client through a failed broadcast.
        int client = g_Api.Clients[i];
        if (client >= 0 && FD_ISSET(client, &readable))
            HandleApiRequest(p_Config, i);
    }
}

// Tells every client of a mode change; this is also the only sign of success a client gets after
// KVPOWERD_CMD_SET_MODE.
void SendApiEventModeChange(kvpowerd_pwr_mode_t p_Mode)
{
    kvpowerd_msg_t msg = NewMessage(KVPOWERD_CMD_MODE_CHANGE);
    msg.data.power.mode = p_Mode;
    SendApiMessageBroadcast(&msg);
}

void SendApiEventModePropagate(kvpowerd_pwr_mode_t p_Mode, unsigned p_Seconds)
{
    // The -1 is never used as a socket, because the record is broadcast.
    SendTimeout(-1, KVPOWERD_CMD_MODE_PROPAGATE, p_Mode, p_Seconds, true);
}
