// The object factory: a registry of creators by name.
#include "quarn/factory.h"
#include <map>
#include <mutex>
#include <string>

namespace Qrn {

namespace {

// Never destroyed: modules unregister their creators from static destructors.
struct TFactory {
    std::mutex lock;
    std::map<std::string, TObjectCreator> creators;
};

TFactory& Factory()
{
    static TFactory* factory = new TFactory();
    return *factory;
}

}  // namespace

void RegisterObjectCreator(const char* name, TObjectCreator creator)
{
    if (!name) return;
    TFactory& factory = Factory();
    std::lock_guard<std::mutex> guard(factory.lock);
    if (creator) {
        factory.creators[name] = creator;
    } else {
        factory.creators.erase(name);
    }
}

void UnregisterObjectCreator(const char* name)
{
    if (!name) return;
    TFactory& factory = Factory();
    std::lock_guard<std::mutex> guard(factory.lock);
    factory.creators.erase(name);
}

CPtr<IObject> DoCreateObject(const char* name)
{
    if (!name) return CPtr<IObject>();
    TObjectCreator creator = nullptr;
    {
        TFactory& factory = Factory();
        std::lock_guard<std::mutex> guard(factory.lock);
        auto it = factory.creators.find(name);
        if (it == factory.creators.end()) return CPtr<IObject>();
        creator = it->second;
    }
    // The creator runs outside the lock: it may itself create objects by name.
    return CPtr<IObject>(creator());
}

}  // namespace Qrn
