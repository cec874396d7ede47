/*
 * Ties the FINS UDP server to the instance's task: its thread starts after the base start and
 * stops before the base exit.
 */
#include "OmronDriverInstance.h"

COmronDriverInstance::COmronDriverInstance(CDriverInstanceCollection& collection, CDriverType const& type,
                                           CDriverManager& manager)
    : CDriverInstance(collection, type),
      m_pUdpServer(std::make_unique<COmronFINSUdpServer>(&m_ServerLog, collection, manager))
{}

COmronDriverInstance::~COmronDriverInstance() = default;

void COmronDriverInstance::OnTaskStart()
{
    CDriverInstance::OnTaskStart();
    // The target is set before the thread starts, because messages without one are dropped.
    m_ServerLog.SetTarget(GetDriverLog());
    m_pUdpServer->StartSocketThread();
}

void COmronDriverInstance::OnTaskExit()
{
    m_pUdpServer->StopSocketThread();
    CDriverInstance::OnTaskExit();
}
