// The reference count of the runtime's own objects: the creator holds the first reference,
// and the object deletes itself when the last one goes.
#ifndef ZI_COM_REF_COUNTED_H
#define ZI_COM_REF_COUNTED_H

#include <atomic>

#include "com/interfaces.h"

namespace zi::com {

class RefCount {
public:
    ULONG add() { return ++refs_; }
    // The count left; the caller deletes itself when it is 0.
    ULONG drop() { return --refs_; }

private:
    std::atomic<ULONG> refs_{1};
};

// QueryInterface of an object that offers one interface besides IUnknown.
template <class Interface>
HRESULT QuerySingleInterface(Interface* self, REFIID iid, REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == iid) {
        *object = self;
        self->AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

} // namespace zi::com

#endif // ZI_COM_REF_COUNTED_H
