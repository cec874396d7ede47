/*
 * Maps a communication type number to fixed display text; the results are string literals, so
 * callers never free them.
 */
#include "AutoDetectCommunicationType.h"

char const* GetCommunicationTypeName(unsigned type)
{
    switch (type) {
    case CommunicationTypeSerial:
        return "Serial";
    case CommunicationTypeUDPIP:
        return "UDP/IP";
    case CommunicationTypeTCPIP:
        return "TCP/IP";
    case CommunicationTypeISOTCP:
        return "ISO TCP";
    default:
        return "Unknown";
    }
}
