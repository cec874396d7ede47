#pragma once

// The protocol a CFdPort drives when the real protocol runs on a driver task:
// it only hands what the port reports (bytes with their sender, send
// completions, a failed link) to the task, where the target takes them. Once
// Invalidate ran (on the task), posted events still on their way are
// dropped, so a closed port's late events never reach a new link.
#include "CommProtocol.h"

#include <memory>
#include <vector>

class CDriverTask;
class CFdPort;

class PortTaskRelay final : public CommProtocol {
public:
    class Target {
    public:
        virtual void OnRelayReceive(std::vector<unsigned char> const& sender, std::vector<unsigned char> const& bytes) = 0;
        virtual void OnRelaySendComplete() = 0;
        virtual void OnRelayLinkFailed() = 0;

    protected:
        ~Target() = default;
    };

    PortTaskRelay(CFdPort& port, CCommMessageHandler& handler, CDriverTask& task, Target& target);
    // Invalidates.
    ~PortTaskRelay() override;

    // On the task: events not yet taken are dropped from now on.
    void Invalidate() { *m_pValid = false; }

    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    void IOSendDataComplete() override;
    void IOLinkFailed() override;

private:
    template <typename Work>
    void Forward(Work work);

    CDriverTask& m_Task;
    Target& m_Target;
    std::shared_ptr<bool> m_pValid = std::make_shared<bool>(true);
};
