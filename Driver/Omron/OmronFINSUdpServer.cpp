#include "OmronFINSUdpServer.h"

COmronFINSUdpServer::COmronFINSUdpServer(COutputLog* log, CDriverInstanceCollection& collection,
                                         CDriverManager& manager)
    : m_pLog(log), m_Collection(collection), m_Manager(manager)
{}

COmronFINSUdpServer::~COmronFINSUdpServer()
{
    StopSocketThread();
}

void COmronFINSUdpServer::StartSocketThread()
{
    m_bRunning = true;
}

void COmronFINSUdpServer::StopSocketThread()
{
    m_bRunning = false;
}
