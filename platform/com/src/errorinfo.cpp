// Error information: a small object that carries a failure's description to the caller, kept
// in one slot per thread.
#include "com/errorinfo.h"

#include <atomic>
#include <new>

#include "com/bstr.h"
#include "ref_counted.h"

namespace {

// Carries error details from the code that fails to a later reader on the same thread.
// CreateErrorInfo hands out an object with one reference, the setters fill it through
// ICreateErrorInfo, and SetErrorInfo puts its IErrorInfo side in the thread's slot with a
// reference of its own. GetErrorInfo moves that reference to its caller and empties the slot, so a
// stored error is fetched once. Both interfaces share one reference count and one set of fields.
class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        // IUnknown is answered through the IErrorInfo base whichever interface was asked, so two
        // IUnknown pointers to one object compare equal, as COM identity requires.
        if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
            *object = static_cast<IErrorInfo*>(this);
        } else if (riid == IID_ICreateErrorInfo) {
            *object = static_cast<ICreateErrorInfo*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.add(); }
    ULONG Release() override {
        // The count is kept in a local because refs_ no longer exists once the object has deleted
        // itself.
        const ULONG left = refs_.drop();
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT GetGUID(GUID* guid) override {
        if (!guid)
            return E_POINTER;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override { return copyOut(source_, source); }
    HRESULT GetDescription(BSTR* description) override {
        return copyOut(description_, description);
    }
    HRESULT GetHelpFile(BSTR* helpFile) override { return copyOut(helpFile_, helpFile); }
    HRESULT GetHelpContext(DWORD* helpContext) override {
        if (!helpContext)
            return E_POINTER;
        *helpContext = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID guid) override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR source) override { return copyIn(source, source_); }
    HRESULT SetDescription(LPOLESTR description) override {
        return copyIn(description, description_);
    }
    HRESULT SetHelpFile(LPOLESTR helpFile) override { return copyIn(helpFile, helpFile_); }
    HRESULT SetHelpContext(DWORD helpContext) override {
        helpContext_ = helpContext;
        return S_OK;
    }

private:
    // The caller receives its own BSTR and must free it. A text that was never set comes out as an
    // empty string, so a null result means that the allocation failed.
    static HRESULT copyOut(const std::u16string& text, BSTR* out) {
        if (!out)
            return E_POINTER;
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // Null text clears the field, because the string constructor needs a valid pointer.
    static HRESULT copyIn(LPCOLESTR text, std::u16string& into) {
        into = text ? std::u16string(text) : std::u16string();
        return S_OK;
    }

    zi::com::RefCount refs_;
    GUID guid_ = GUID_NULL;
    std::u16string source_;
    std::u16string description_;
    std::u16string helpFile_;
    DWORD helpContext_ = 0;
};

// The slot releases what it holds when the thread ends.
struct ThreadErrorSlot {
    IErrorInfo* info = nullptr;
    ~ThreadErrorSlot() {
        if (info)
            info->Release();
    }
};
thread_local ThreadErrorSlot threadError;

} // namespace

extern "C" {

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
    if (!info)
        return E_POINTER;
    auto* object = new (std::nothrow) ErrorInfo();
    if (!object) {
        *info = nullptr;
        return E_OUTOFMEMORY;
    }
    *info = object;
    return S_OK;
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
    if (reserved != 0)
        return E_INVALIDARG;
    // The new object gains its reference before the old one loses its own; otherwise setting the
    // object that is already in the slot could destroy it in between.
    if (info)
        info->AddRef();
    IErrorInfo* old = threadError.info;
    threadError.info = info;
    if (old)
        old->Release();
    return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
    if (reserved != 0)
        return E_INVALIDARG;
    if (!info)
        return E_POINTER;
    *info = threadError.info;
    // The slot's reference passes to the caller, so there is no AddRef. Clearing the slot keeps a
    // later SetErrorInfo or the thread's end from releasing it again.
    threadError.info = nullptr;
    return *info ? S_OK : S_FALSE;
}

} // extern "C"
