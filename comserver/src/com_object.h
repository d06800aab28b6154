// What every automation class of the server shares: reference counting (with aggregation for
// the classes that allow it), the module's usage count, IDispatch served from the type library,
// rich error information and the empty connection-point container.
#pragma once

#include <atomic>
#include <iterator>
#include <new>

#include "com/dispatch.h"
#include "module.h"

namespace zidlibcom {

// One owned reference to an object of the server.
template <class T> class ComRef {
public:
    ComRef() = default;
    explicit ComRef(T* adopted) : object_(adopted) {}
    ~ComRef() { reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }
    void reset() {
        if (object_)
            object_->Release();
        object_ = nullptr;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Derived provides:
//   static const IID& interfaceId();
//   static constexpr bool kRichErrors, kEventContainer, kAggregatable;
//   static const zicom::MemberBinding kBindings[];
template <class Derived, class Itf>
class DualObject : public Itf, public ISupportErrorInfo, public IConnectionPointContainer {
public:
    DualObject(const DualObject&) = delete;
    DualObject& operator=(const DualObject&) = delete;

    // A new object holding one reference for the caller, or null when memory ran out.
    static Derived* make() { return new (std::nothrow) Derived(nullptr); }

    // The class factory's creator: CLASS_E_NOAGGREGATION for an outer object where aggregation
    // is not allowed, and an aggregated object can only be asked for its own IUnknown.
    static HRESULT create(IUnknown* outer, REFIID riid, void** object) {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer && (!Derived::kAggregatable || riid != IID_IUnknown))
            return CLASS_E_NOAGGREGATION;
        Derived* created = new (std::nothrow) Derived(outer);
        if (!created)
            return E_OUTOFMEMORY;
        if (outer) {
            *object = &created->inner_;
            return S_OK;
        }
        HRESULT hr = created->innerQuery(riid, object);
        created->innerRelease();
        return hr;
    }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        return outer_ ? outer_->QueryInterface(riid, object) : innerQuery(riid, object);
    }
    ULONG AddRef() override { return outer_ ? outer_->AddRef() : innerAddRef(); }
    ULONG Release() override { return outer_ ? outer_->Release() : innerRelease(); }

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        return moduleTypeInfo(Derived::interfaceId(), info);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = nullptr;
        HRESULT hr = moduleTypeInfo(Derived::interfaceId(), &info);
        if (FAILED(hr))
            return hr;
        hr = zicom::dispatchGetIDsOfNames(info, names, count, ids);
        info->Release();
        return hr;
    }
    HRESULT Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = nullptr;
        HRESULT hr = moduleTypeInfo(Derived::interfaceId(), &info);
        if (FAILED(hr))
            return hr;
        hr = zicom::dispatchInvoke(info, static_cast<Itf*>(this), Derived::kBindings,
                                   std::size(Derived::kBindings), member, flags, params, result,
                                   exception, argError);
        info->Release();
        return hr;
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
        return riid == Derived::interfaceId() ? S_OK : S_FALSE;
    }

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
        if (points)
            *points = nullptr;
        return E_NOTIMPL;
    }
    HRESULT FindConnectionPoint(REFIID, IConnectionPoint** point) override {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        return CONNECT_E_NOCONNECTION; // no event is ever fired, so no point exists
    }

    Itf* asInterface() { return static_cast<Itf*>(this); }

protected:
    explicit DualObject(IUnknown* outer) : outer_(outer), inner_(this) { moduleLock(); }
    ~DualObject() { moduleUnlock(); }

private:
    // The non-delegating IUnknown an aggregating outer object holds.
    struct Inner final : IUnknown {
        explicit Inner(DualObject* owner) : owner(owner) {}
        HRESULT QueryInterface(REFIID riid, void** object) override {
            return owner->innerQuery(riid, object);
        }
        ULONG AddRef() override { return owner->innerAddRef(); }
        ULONG Release() override { return owner->innerRelease(); }
        DualObject* owner;
    };

    HRESULT innerQuery(REFIID riid, void** object) {
        if (!object)
            return E_POINTER;
        IUnknown* found = nullptr;
        if (riid == IID_IUnknown)
            found = outer_ ? static_cast<IUnknown*>(&inner_) : static_cast<Itf*>(this);
        else if (riid == IID_IDispatch || riid == Derived::interfaceId())
            found = static_cast<Itf*>(this);
        else if (Derived::kRichErrors && riid == IID_ISupportErrorInfo)
            found = static_cast<ISupportErrorInfo*>(this);
        else if (Derived::kEventContainer && riid == IID_IConnectionPointContainer)
            found = static_cast<IConnectionPointContainer*>(this);
        *object = found;
        if (!found)
            return E_NOINTERFACE;
        found->AddRef();
        return S_OK;
    }
    ULONG innerAddRef() { return ++refs_; }
    ULONG innerRelease() {
        const ULONG left = --refs_;
        if (left == 0)
            delete static_cast<Derived*>(this);
        return left;
    }

    std::atomic<ULONG> refs_{1};
    IUnknown* outer_;
    Inner inner_;
};

} // namespace zidlibcom
