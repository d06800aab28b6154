// Late-bound calls: member lookup in the type information, argument checks and coercion, the
// call itself through the server's binding, and error information turned into EXCEPINFO.
#include "com/dispatch.h"

#include <cstring>
#include <vector>

#include "com/errorinfo.h"

namespace zicom {

namespace {

// Releases what the type information handed out.
class FuncDescHold {
public:
    // Takes over the description but only borrows the type information, which must outlive this
    // object.
    FuncDescHold(ITypeInfo* info, FUNCDESC* desc) : info_(info), desc_(desc) {}
    ~FuncDescHold() {
        if (desc_)
            info_->ReleaseFuncDesc(desc_);
    }
    FuncDescHold(const FuncDescHold&) = delete;
    FuncDescHold& operator=(const FuncDescHold&) = delete;
    FuncDescHold(FuncDescHold&& other) noexcept : info_(other.info_), desc_(other.desc_) {
        // The source must forget the description, or both destructors would release it.
        other.desc_ = nullptr;
    }
    const FUNCDESC* operator->() const { return desc_; }
    const FUNCDESC* get() const { return desc_; }

private:
    ITypeInfo* info_;
    FUNCDESC* desc_;
};

// Variants the call owns until it ends.
class ArgumentBlock {
public:
    explicit ArgumentBlock(size_t count) : args_(count) {
        for (VARIANT& v : args_)
            VariantInit(&v);
    }
    // Runs on every exit from dispatchInvoke after the block exists, so arguments already
    // converted are freed when a later one fails. Slots never filled are still VT_EMPTY from the
    // constructor.
    ~ArgumentBlock() {
        for (VARIANT& v : args_)
            VariantClear(&v);
    }
    ArgumentBlock(const ArgumentBlock&) = delete;
    ArgumentBlock& operator=(const ArgumentBlock&) = delete;
    VARIANT* data() { return args_.data(); }
    VARIANT& operator[](size_t i) { return args_[i]; }

private:
    std::vector<VARIANT> args_;
};

// Flags may be combined: DISPATCH_METHOD with DISPATCH_PROPERTYGET accepts either a function or a
// property read, and the first match in index order wins in dispatchInvoke.
bool kindMatches(INVOKEKIND kind, WORD flags) {
    switch (kind) {
    case INVOKE_FUNC:
        return flags & DISPATCH_METHOD;
    case INVOKE_PROPERTYGET:
        return flags & DISPATCH_PROPERTYGET;
    case INVOKE_PROPERTYPUT:
        return flags & DISPATCH_PROPERTYPUT;
    case INVOKE_PROPERTYPUTREF:
        return flags & DISPATCH_PROPERTYPUTREF;
    }
    return false;
}

// The VARTYPE a value of the declared type travels as (enumerations as VT_I4, interfaces as
// VT_DISPATCH); VT_VARIANT means "as given".
HRESULT travellingType(ITypeInfo* info, const ELEMDESC& desc, VARTYPE& vt, int depth = 0) {
    if (desc.vt != VT_USERDEFINED) {
        vt = desc.vt;
        return S_OK;
    }
    // Bounds the recursion, so aliases that refer to each other end in an error instead of
    // exhausting the stack.
    if (depth > 8)
        return DISP_E_BADVARTYPE;
    ITypeInfo* referenced = nullptr;
    HRESULT hr = info->GetRefTypeInfo(desc.hreftype, &referenced);
    if (FAILED(hr))
        return hr;
    TYPEATTR* attr = nullptr;
    hr = referenced->GetTypeAttr(&attr);
    if (SUCCEEDED(hr)) {
        switch (attr->typekind) {
        case TKIND_ENUM:
            vt = VT_I4;
            break;
        case TKIND_ALIAS:
            // The alias target is resolved against the type information that declares it, because
            // its reference number belongs there. An alias of an enumeration thus ends as VT_I4.
            hr = travellingType(referenced, attr->tdescAlias, vt, depth + 1);
            break;
        case TKIND_INTERFACE:
        case TKIND_DISPATCH:
        case TKIND_COCLASS:
            vt = VT_DISPATCH;
            break;
        default:
            hr = DISP_E_BADVARTYPE;
            break;
        }
        // Released only after the switch, since the recursive call still reads tdescAlias inside
        // it.
        referenced->ReleaseTypeAttr(attr);
    }
    referenced->Release();
    return hr;
}

void fillException(EXCEPINFO* exception, HRESULT hr, IErrorInfo* error) {
    if (!exception)
        return;
    // Old contents are overwritten, not freed, so the caller passes a record that owns nothing.
    // The texts fetched below become the caller's to free.
    std::memset(exception, 0, sizeof *exception);
    exception->scode = hr;
    error->GetSource(&exception->bstrSource);
    error->GetDescription(&exception->bstrDescription);
    error->GetHelpFile(&exception->bstrHelpFile);
    error->GetHelpContext(&exception->dwHelpContext);
}

} // namespace

HRESULT dispatchGetIDsOfNames(ITypeInfo* info, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!info)
        return E_UNEXPECTED;
    return info->GetIDsOfNames(names, count, ids);
}

// Works in stages: find the description, check the argument shape, find the binding, convert the
// arguments, call, then hand over the result. A failure in any stage leaves the caller's result
// variant untouched.
HRESULT dispatchInvoke(ITypeInfo* info, void* object, const MemberBinding* bindings,
                       size_t bindingCount, DISPID id, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    if (!info)
        return E_UNEXPECTED;
    if (!params)
        return E_INVALIDARG;
    if (params->cArgs && !params->rgvarg)
        return E_INVALIDARG;

    TYPEATTR* attr = nullptr;
    HRESULT hr = info->GetTypeAttr(&attr);
    if (FAILED(hr))
        return hr;
    // Copied out because the attributes are released on the next line.
    const WORD funcCount = attr->cFuncs;
    info->ReleaseTypeAttr(attr);

    // The member of that id whose kind the caller asked for; ids shared by a property's read
    // and write are told apart by the flags.
    FUNCDESC* chosen = nullptr;
    for (WORD i = 0; i < funcCount && !chosen; ++i) {
        FUNCDESC* desc = nullptr;
        if (FAILED(info->GetFuncDesc(i, &desc)))
            continue;
        if (desc->memid == id && kindMatches(desc->invkind, flags)) {
            chosen = desc;
            break;
        }
        // Descriptions passed over are released at once; the chosen one goes to FuncDescHold.
        info->ReleaseFuncDesc(desc);
    }
    if (!chosen)
        return DISP_E_MEMBERNOTFOUND;
    FuncDescHold func(info, chosen);

    const bool isPut =
        func->invkind == INVOKE_PROPERTYPUT || func->invkind == INVOKE_PROPERTYPUTREF;
    // A property write must name exactly one argument, the new value. It sits at rgvarg[0] and so
    // lands in the last declared input.
    if (isPut) {
        if (params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTOPTIONAL;
    } else if (params->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }

    const size_t declared = size_t(func->cParams);
    const bool hasRetval =
        declared > 0 && (func->lprgelemdescParam[declared - 1].paramFlags & PARAMFLAG_FRETVAL);
    // With three declared parameters, the last marked as return value, the caller must pass
    // exactly two. The count has to match, so optional parameters cannot be left out.
    const size_t inCount = hasRetval ? declared - 1 : declared;
    if (params->cArgs != inCount)
        return DISP_E_BADPARAMCOUNT;

    const MemberBinding* binding = nullptr;
    // Matches the kind of the chosen description, not the caller's flags, which may name several
    // kinds.
    for (size_t b = 0; b < bindingCount && !binding; ++b)
        if (bindings[b].id == id && bindings[b].kind == func->invkind && bindings[b].call)
            binding = &bindings[b];
    if (!binding)
        return DISP_E_MEMBERNOTFOUND;

    // Sized for all declared parameters, so a return value has its own empty slot at the end for
    // the server to fill.
    ArgumentBlock args(declared);
    for (size_t i = 0; i < inCount; ++i) {
        // With three arguments, declared parameter 0 is read from position 2 and parameter 2 from
        // position 0.
        const UINT position = static_cast<UINT>(params->cArgs - 1 - i); // arguments arrive reversed
        const VARIANT& given = params->rgvarg[position];
        VARTYPE vt = VT_EMPTY;
        hr = travellingType(info, func->lprgelemdescParam[i], vt);
        if (FAILED(hr))
            return hr;
        // A parameter declared as a variant keeps the given type, but references are resolved
        // first: a referenced variant is copied, and a reference to VT_I4 becomes a plain VT_I4.
        // Other parameters are converted to the declared type.
        if (vt != VT_VARIANT)
            hr = VariantChangeType(&args[i], &given, 0, vt);
        else if (given.vt == (VT_BYREF | VT_VARIANT) && given.pvarVal)
            hr = VariantCopy(&args[i], given.pvarVal);
        else if (given.vt & VT_BYREF)
            hr = VariantChangeType(&args[i], &given, 0, given.vt & ~VT_BYREF);
        else
            hr = VariantCopy(&args[i], &given);
        if (FAILED(hr)) {
            if (argError)
                *argError = position;
            return hr;
        }
    }

    SetErrorInfo(0, nullptr); // only what this call reports may reach the caller
    hr = binding->call(object, args.data());
    if (FAILED(hr)) {
        IErrorInfo* error = nullptr;
        // Without error information the server's code goes back unchanged. With it the answer is
        // DISP_E_EXCEPTION, even if the caller passed no record to fill.
        if (GetErrorInfo(0, &error) == S_OK && error) {
            fillException(exception, hr, error);
            error->Release();
            return DISP_E_EXCEPTION;
        }
        return hr;
    }
    if (hasRetval && result) {
        // The old value is freed first, so the caller must pass an initialised variant.
        VariantClear(result);
        *result = args[declared - 1];
        // The plain assignment moved ownership to the caller; emptying the slot keeps the block's
        // destructor from freeing the same value. If the caller wants no result, the slot stays as
        // it is and the destructor frees it.
        VariantInit(&args[declared - 1]);
    } else if (result) {
        VariantClear(result);
    }
    // Passed on as received, so a success code such as S_FALSE survives.
    return hr;
}

} // namespace zicom
