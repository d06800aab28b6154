// A late-bound client as a scripting client is: it knows member names only, and reaches every
// member through GetIDsOfNames and Invoke.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/variant.h"

// Owns one VARIANT.
struct Var {
    VARIANT v;
    Var() { VariantInit(&v); }
    // VariantClear frees a BSTR and releases an object, so two Vars must not hold the same one;
    // copying is deleted for that reason.
    ~Var() { VariantClear(&v); }
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;
    // Takes the contents over and leaves the source VT_EMPTY, so just one of the two clears them.
    // The argument vector in LateBound::call moves its elements this way when it grows.
    Var(Var&& other) noexcept : v(other.v) { VariantInit(&other.v); }

    static Var i4(LONG value) {
        Var x;
        x.v.vt = VT_I4;
        x.v.lVal = value;
        return x;
    }
    static Var text(const std::string& value) {
        Var x;
        x.v.vt = VT_BSTR;
        x.v.bstrVal = zicom::bstrFromUtf8(value);
        return x;
    }
    // Converts into a separate variant, so v keeps its type, and a short or a numeric string can
    // be read as a LONG too.
    LONG asLong() const {
        VARIANT converted;
        VariantInit(&converted);
        EXPECT_EQ(VariantChangeType(&converted, &v, 0, VT_I4), S_OK) << "vt " << v.vt;
        return converted.lVal;
    }
    std::string asText() const {
        EXPECT_EQ(v.vt, VT_BSTR);
        return v.vt == VT_BSTR ? zicom::utf8FromBstr(v.bstrVal) : std::string();
    }
};

// The outcome of one late-bound call.
struct CallResult {
    // Stays E_UNEXPECTED when no call was made because there is no object.
    HRESULT hr = E_UNEXPECTED;
    Var value;
    HRESULT scode = S_OK; // EXCEPINFO's, for DISP_E_EXCEPTION
    std::string description;
    std::string source;
};

class LateBound {
public:
    LateBound() = default;
    // Takes over the caller's reference without an AddRef; the destructor releases it.
    explicit LateBound(IDispatch* adopted) : object_(adopted) {}
    ~LateBound() {
        if (object_)
            object_->Release();
    }
    LateBound(const LateBound&) = delete;
    LateBound& operator=(const LateBound&) = delete;
    LateBound(LateBound&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    // Swapping hands the old object to other, whose destructor releases it.
    LateBound& operator=(LateBound&& other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }

    // Takes the object a variant holds (VT_DISPATCH), with a reference of its own.
    static LateBound from(const VARIANT& v) {
        EXPECT_EQ(v.vt, VT_DISPATCH);
        if (v.vt != VT_DISPATCH || !v.pdispVal)
            return LateBound();
        // The variant releases its own reference when it is cleared, as the temporary in object()
        // is at the end of that statement, so the result needs a second one.
        v.pdispVal->AddRef();
        return LateBound(v.pdispVal);
    }

    IDispatch* get() const { return object_; }

    template <class... A> CallResult call(const std::string& name, WORD flags, A&&... args) const {
        std::vector<Var> list;
        (list.push_back(std::forward<A>(args)), ...);
        return callList(name, flags, list);
    }
    // A property read (or method) that must succeed.
    template <class... A> Var get(const std::string& name, A&&... args) const {
        // Both flags are given, so the caller need not know whether the name is a property or a
        // method.
        CallResult r = call(name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::forward<A>(args)...);
        EXPECT_EQ(r.hr, S_OK) << name << ": " << r.description;
        return std::move(r.value);
    }
    template <class... A> LateBound object(const std::string& name, A&&... args) const {
        return from(get(name, std::forward<A>(args)...).v);
    }
    template <class... A> HRESULT run(const std::string& name, A&&... args) const {
        return call(name, DISPATCH_METHOD, std::forward<A>(args)...).hr;
    }

    // args is in written order and keeps ownership; a failed name lookup returns before Invoke,
    // with its HRESULT in hr.
    CallResult callList(const std::string& name, WORD flags, std::vector<Var>& args) const {
        CallResult r;
        if (!object_) {
            ADD_FAILURE() << "no object for " << name;
            return r;
        }
        std::u16string wide = zicom::utf16FromUtf8(name);
        LPOLESTR names[] = {wide.data()};
        DISPID id = 0;
        r.hr = object_->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        if (FAILED(r.hr))
            return r;
        // DISPPARAMS holds the last argument first: (a, b, c) is passed as c, b, a. The entries
        // are plain copies that share strings and objects with args, so they are not cleared here.
        std::vector<VARIANT> reversed;
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            reversed.push_back(it->v);
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        EXCEPINFO exception{};
        UINT argError = 0;
        r.hr = object_->Invoke(id, IID_NULL, 0, flags, &params, &r.value.v, &exception, &argError);
        if (r.hr == DISP_E_EXCEPTION) {
            r.scode = exception.scode;
            r.description = zicom::utf8FromBstr(exception.bstrDescription);
            r.source = zicom::utf8FromBstr(exception.bstrSource);
            // The strings in EXCEPINFO belong to the caller, so they are freed once copied.
            SysFreeString(exception.bstrDescription);
            SysFreeString(exception.bstrSource);
            SysFreeString(exception.bstrHelpFile);
        }
        return r;
    }

private:
    IDispatch* object_ = nullptr;
};
