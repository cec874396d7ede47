// The send wrappers and the fatal default break of the port interface.
#include "FullDuplexIO.h"

#include <cstdio>
#include <cstdlib>

void CFullDuplexIO::IOSendBreak(int)
{
    std::fprintf(stderr, "Fatal assertion in %s (%s): this port cannot send a line break\n",
                 "virtual void CFullDuplexIO::IOSendBreak(int)", "Driver/CommProtocols/FullDuplexIO");
    // abort need not flush stdio streams, so the message is pushed out before the process ends.
    std::fflush(stderr);
    std::abort();
}

void CFullDuplexIO::SendData(IOTxFrameBuffer const* frame)
{
    // The wrappers are not virtual; the call lands in the port's own IOSendData, so the rules for
    // its completion callback hold here too.
    IOSendData(0, nullptr, 0, frame);
}

void CFullDuplexIO::SendData(unsigned char flag, IOTxFrameBuffer const* frame)
{
    IOSendData(0, nullptr, flag, frame);
}

void CFullDuplexIO::SendData(unsigned int addressLength, void const* address, IOTxFrameBuffer const* frame)
{
    IOSendData(addressLength, address, 0, frame);
}
