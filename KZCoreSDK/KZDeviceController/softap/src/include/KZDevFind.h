#pragma once
// LAN discovery: broadcasts a CoAP "Scan" request to UDP port 5683 and hands every reply's
// payload to devfind_callback for about two seconds, then reports the end (-1, "timeout").
#include <stdint.h>

#include "KZCoap.h"

#include "platform/Export.h"

KZ_API_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

enum { DEVFIND_PORT = 5683 };

// Blocks for the scan; always answers 0 and always ends with one (-1, "timeout") report.
int send_devfind(const char* addr, const char* productId, const char* mac);
// The same scan with another scan type (the device controller always scans with type 1).
// Answers 0 when the request was sent, -1 when it could not be (the scan still listens).
int send_devfind_type(const char* addr, int32_t scanType, const char* productId, const char* mac);
// Builds the scan request into pdu: 0 on success, a CoAP result code otherwise
// (7 when the texts would make the payload longer than 286 characters).
int generate_broadcast(coap_pdu* pdu, int32_t scanType, const char* productId, const char* mac);

// One scan event; its body belongs to the device controller (KZDeviceFindCallbacks.h).
void devfind_callback(int32_t code, const char* text);

#ifdef __cplusplus
}
#endif

KZ_API_END
