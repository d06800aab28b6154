// The library object: opens the boards and hands out one camera object per board.
#include <atomic>

#include "com/bstr.h"

#include "error_report.h"
#include "objects.h"

namespace zidlibcom {

namespace {

constexpr size_t kMaxSensorDataBytes = 199; // the device library keeps paths in 200 bytes

// The device library keeps a single list of open cameras for the whole process, so only one
// library object may hold open cameras at a time; another one's close would free them.
std::atomic<CZIDLib*> camerasOwner{nullptr};

} // namespace

CZIDLib::~CZIDLib() {
    CloseCameras();
}

void CZIDLib::closeOpenCameras() {
    if (CZIDLib* owner = camerasOwner.load())
        owner->CloseCameras();
}

HRESULT CZIDLib::OpenCameras(BSTR SensorData, VARIANT* pCameras) {
    if (!pCameras)
        return E_POINTER;
    VariantInit(pCameras);
    CloseCameras();

    // A null BSTR is the empty text: the boards open without sensor data.
    const std::string folder = zicom::utf8FromBstr(SensorData);
    if (folder.size() > kMaxSensorDataBytes)
        return reportError("Sensor data path is longer than 199 bytes", E_INVALIDARG);

    CZIDLib* expected = nullptr;
    if (!camerasOwner.compare_exchange_strong(expected, this))
        return reportError("The cameras are open through another ZIDLib object; close them "
                           "there first",
                           E_FAIL);

    numCameras_ = 0;
    const int code = zi_OpenCameras(cameras_, &numCameras_, folder.c_str());
    if ((code & 0xFFFF) != 0 || numCameras_ == 0) {
        if (numCameras_ != 0)
            zi_CloseCameras(); // never leave cameras open that no object answers for
        numCameras_ = 0;
        camerasOwner = nullptr;
        return S_FALSE;
    }

    SAFEARRAY* array = SafeArrayCreateVector(VT_DISPATCH, 0, numCameras_);
    if (!array) {
        zi_CloseCameras();
        numCameras_ = 0;
        camerasOwner = nullptr;
        return E_OUTOFMEMORY;
    }
    cameraObjects_.clear();
    cameraObjects_.resize(numCameras_);
    for (unsigned short i = 0; i < numCameras_; ++i) {
        CZICamera* camera = CZICamera::make();
        if (!camera) {
            SafeArrayDestroy(array);
            opened_ = true; // let the close below detach and free what was made
            CloseCameras();
            return E_OUTOFMEMORY;
        }
        camera->attach(cameras_[i]);
        cameraObjects_[i] = ComRef<CZICamera>(camera);
        const LONG index = i;
        SafeArrayPutElement(array, &index, static_cast<IDispatch*>(camera->asInterface()));
    }
    pCameras->vt = VT_ARRAY | VT_DISPATCH;
    pCameras->parray = array;
    opened_ = true;
    return S_OK;
}

HRESULT CZIDLib::CloseCameras() {
    if (!opened_)
        return S_OK;
    // Detach first: from here on no object reaches a record the library is about to free.
    for (ComRef<CZICamera>& camera : cameraObjects_)
        if (camera)
            camera->detach();
    zi_CloseCameras();
    opened_ = false;
    cameraObjects_.clear();
    for (unsigned short i = 0; i < numCameras_; ++i)
        cameras_[i] = nullptr;
    numCameras_ = 0;
    camerasOwner = nullptr;
    return S_OK;
}

} // namespace zidlibcom
