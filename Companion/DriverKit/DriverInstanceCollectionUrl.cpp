// The URL requests of logic programs and tags: a transfer thread of the
// collection runs them. Each completed request of a program waits in a list
// until the function block that asked for it (identified by its virtual
// machine and command id) collects it on its program's task; a tag's request
// is handed to the tag on the tag's task.
#include "DriverInstanceCollection.h"

#include "BaseTag.h"
#include "DriverTask.h"
#include "TagAsyncUrlRequest.h"
#include "ZVAsyncUrlTransferEvent.h"
#include "ZVAsyncUrlTransferThread.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <unordered_set>

namespace {

constexpr char const* UrlUserAgent = "Velmarck SCADA";

} // namespace

class CDriverInstanceCollection::TextDocUrlRequests final : public ZVAsyncUrlTransferEvent {
public:
    TextDocUrlRequests(CDriverInstanceCollection& collection, COutputLog* log)
        : m_Collection(collection), m_pLog(log), m_Thread(this)
    {
    }
    ~TextDocUrlRequests() override { Stop(); }

    bool Start(TagAsyncUrlRequest* request)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Thread.IsThreadRunning()) {
            static std::once_flag curlReady;
            std::call_once(curlReady, [] { ZVAsyncUrlTransferThread::InitialiseUrlTransferThread(); });
            if (!m_Thread.StartAsyncUrlTransferThread(UrlUserAgent, m_pLog)) {
                delete request;
                return false;
            }
        }
        // Entered before the thread may see it, so its completion always finds it.
        m_Running.insert(request);
        m_Thread.StartTransfer(request);
        return true;
    }

    void OnAsyncUrlTransfersCompleted() override
    {
        while (ZVAsyncUrlRequest* done = m_Thread.GetNextCompletedRequest()) {
            auto* request = static_cast<TagAsyncUrlRequest*>(done);
            if (request->IsTagRequest()) {
                {
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    m_Running.erase(request);
                }
                // Outside the leaf lock: delivery takes the configuration lock.
                m_Collection.DeliverCompletedTagUrlRequest(request);
                continue;
            }
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Running.erase(request) == 0) {
                delete request;   // its machine was forgotten meanwhile
                continue;
            }
            m_Completed.push_back(request);
        }
    }

    TagAsyncUrlRequest* TakeCompleted(CVirtualMachineExec* machine, uint32_t commandId)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto found = std::find_if(m_Completed.begin(), m_Completed.end(), [&](TagAsyncUrlRequest const* request) {
            return request->GetVirtualMachine() == machine && request->GetCommandId() == commandId;
        });
        if (found == m_Completed.end())
            return nullptr;
        TagAsyncUrlRequest* request = *found;
        m_Completed.erase(found);
        return request;
    }

    void Forget(CVirtualMachineExec* machine)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Completed.remove_if([machine](TagAsyncUrlRequest* request) {
            if (request->GetVirtualMachine() != machine)
                return false;
            delete request;
            return true;
        });
        // The thread owns the running ones: once out of the set, each is
        // deleted as it completes.
        for (auto it = m_Running.begin(); it != m_Running.end();)
            it = (*it)->GetVirtualMachine() == machine ? m_Running.erase(it) : std::next(it);
    }

    void Stop()
    {
        // Not under the mutex: the thread takes it while it hands over.
        m_Thread.StopAsyncUrlTransferThread();
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Running.clear();   // deleted by the thread as it stopped
        for (TagAsyncUrlRequest* request : m_Completed)
            delete request;
        m_Completed.clear();
    }

private:
    CDriverInstanceCollection& m_Collection;
    COutputLog* m_pLog;
    std::mutex m_Mutex;   // guards the set and the list (a leaf lock)
    std::unordered_set<TagAsyncUrlRequest const*> m_Running;
    std::list<TagAsyncUrlRequest*> m_Completed;
    ZVAsyncUrlTransferThread m_Thread;   // last: stopped before the lists go
};

CDriverInstanceCollection::TextDocUrlRequests*
CDriverInstanceCollection::MakeTextDocUrlRequests(CDriverInstanceCollection& collection, COutputLog* log)
{
    return new TextDocUrlRequests(collection, log);
}

void CDriverInstanceCollection::TextDocUrlRequestsDeleter::operator()(TextDocUrlRequests* requests) const
{
    delete requests;
}

bool CDriverInstanceCollection::TextDocAsyncUrlRequest(CVirtualMachineExec*, TagAsyncUrlRequest* request)
{
    return m_pUrlRequests->Start(request);
}

bool CDriverInstanceCollection::StartTagAsyncUrlRequest(TagAsyncUrlRequest* request)
{
    return m_pUrlRequests->Start(request);
}

void CDriverInstanceCollection::DeliverCompletedTagUrlRequest(TagAsyncUrlRequest* request)
{
    std::shared_ptr<TagAsyncUrlRequest> owned(request);
    TagIdentification const identification = request->GetTagIdentification();
    CConfigurationReadLock const configuration(GetConfigurationLock());
    CBaseTag* const tag = FindDriverTagByIdentification(identification);
    if (tag == nullptr || tag->GetTask() == nullptr)
        return;
    // The tag may be gone, or made again, when its task gets to it: it is
    // looked up again by identification (the instance number differs for a
    // tag made again).
    tag->GetTask()->Post([this, identification, owned] {
        CBaseTag* const target = FindDriverTagByIdentification(identification);
        if (target == nullptr)
            return;
        target->OnAsyncUrlRequestComplete(owned.get());
        target->OnTaskCallbackComplete();
    });
}

void CDriverInstanceCollection::DeleteAllTextDocAsyncUrlRequestForVM(CVirtualMachineExec* machine)
{
    m_pUrlRequests->Forget(machine);
}

TagAsyncUrlRequest* CDriverInstanceCollection::GetCompletedTextDocAsyncUrlRequest(CVirtualMachineExec* machine,
                                                                                 uint32_t commandId)
{
    return m_pUrlRequests->TakeCompleted(machine, commandId);
}

void CDriverInstanceCollection::StopTextDocUrlRequests()
{
    m_pUrlRequests->Stop();
}
