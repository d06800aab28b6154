#!/usr/bin/env python3
"""An independent client of ZIDLibCom that knows only the binary layout: it calls interface
slots by number through ctypes and reads VARIANT, SAFEARRAY and BSTR memory directly.

Usage: raw_vtable_client.py RUNTIME_SO SERVER_SO SENSOR_DATA_FOLDER
"""
import ctypes
import os
import shutil
import sys
import tempfile
import uuid

E_POINTER = 0x80004003 - (1 << 32)
VT_UI1, VT_DISPATCH, VT_ARRAY = 17, 9, 0x2000


class GUID(ctypes.Structure):
    _fields_ = [("Data1", ctypes.c_uint32), ("Data2", ctypes.c_uint16),
                ("Data3", ctypes.c_uint16), ("Data4", ctypes.c_ubyte * 8)]

    @staticmethod
    def parse(text):
        u = uuid.UUID(text)
        g = GUID()
        g.Data1, g.Data2, g.Data3 = u.fields[0], u.fields[1], u.fields[2]
        g.Data4[:] = list(u.bytes[8:])
        return g


class VARIANT(ctypes.Structure):
    _fields_ = [("vt", ctypes.c_uint16), ("r1", ctypes.c_uint16), ("r2", ctypes.c_uint16),
                ("r3", ctypes.c_uint16), ("value", ctypes.c_void_p), ("extra", ctypes.c_void_p)]


class SAFEARRAYBOUND(ctypes.Structure):
    _fields_ = [("cElements", ctypes.c_uint32), ("lLbound", ctypes.c_int32)]


class SAFEARRAY(ctypes.Structure):
    _fields_ = [("cDims", ctypes.c_uint16), ("fFeatures", ctypes.c_uint16),
                ("cbElements", ctypes.c_uint32), ("cLocks", ctypes.c_uint32),
                ("pvData", ctypes.c_void_p), ("rgsabound", SAFEARRAYBOUND * 2)]


assert ctypes.sizeof(VARIANT) == 24
assert SAFEARRAY.pvData.offset == 16 and SAFEARRAY.rgsabound.offset == 24

IID_IZICamera = GUID.parse("C31852B4-31BF-45E6-8A64-E929E2B70FD6")
IID_IZIDLib = GUID.parse("A2078920-5C2C-4D00-B894-F48467793DD4")
IID_IZISensor = GUID.parse("17ABADC4-6C3D-406C-B2EA-BFD5FFAEAF68")


def utf16z(text):
    return ctypes.create_string_buffer(text.encode("utf-16-le") + b"\0\0")


def slot(obj, index, restype, *argtypes):
    """The function in slot `index` of obj's vtable, bound to obj."""
    vtable = ctypes.cast(obj, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p)))[0]
    fn = ctypes.CFUNCTYPE(restype, ctypes.c_void_p, *argtypes)(vtable[index])
    return lambda *args: fn(obj, *args)


def hresult(obj, index, *argtypes):
    return slot(obj, index, ctypes.c_int32, *argtypes)


def release(obj):
    slot(obj, 2, ctypes.c_uint32)()


def read_bstr(bstr):
    byte_count = ctypes.c_uint32.from_address(bstr - 4).value
    return ctypes.string_at(bstr, byte_count).decode("utf-16-le")


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def main(runtime_path, server_path, sensor_data):
    runtime = ctypes.CDLL(runtime_path)
    runtime.SysAllocString.restype = ctypes.c_void_p
    runtime.SysAllocString.argtypes = [ctypes.c_void_p]
    runtime.SysFreeString.argtypes = [ctypes.c_void_p]
    runtime.VariantClear.argtypes = [ctypes.c_void_p]
    runtime.CLSIDFromProgID.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    runtime.CoCreateInstance.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32,
                                         ctypes.c_void_p, ctypes.c_void_p]

    server = ctypes.CDLL(server_path)
    check(server.DllRegisterServer() == 0, "DllRegisterServer")
    check(runtime.CoInitialize(None) == 0, "CoInitialize")

    clsid = GUID()
    check(runtime.CLSIDFromProgID(utf16z("ZIDLibCom.ZIDLib"), ctypes.byref(clsid)) == 0,
          "CLSIDFromProgID")
    library = ctypes.c_void_p()
    check(runtime.CoCreateInstance(ctypes.byref(clsid), None, 1, ctypes.byref(IID_IZIDLib),
                                   ctypes.byref(library)) == 0, "CoCreateInstance")

    # IZIDLib: slot 7 OpenCameras(BSTR, VARIANT*), slot 8 CloseCameras().
    folder = runtime.SysAllocString(utf16z(sensor_data))
    cameras = VARIANT()
    check(hresult(library, 7, ctypes.c_void_p, ctypes.POINTER(VARIANT))(
        folder, ctypes.byref(cameras)) == 0, "OpenCameras")
    runtime.SysFreeString(folder)
    check(cameras.vt == VT_ARRAY | VT_DISPATCH, "cameras vt %#x" % cameras.vt)
    array = SAFEARRAY.from_address(cameras.value)
    check(array.cDims == 1 and array.rgsabound[0].cElements == 2, "two cameras")
    elements = ctypes.cast(array.pvData, ctypes.POINTER(ctypes.c_void_p))

    expected = [("Zephal Imaging KOTA2", 4103, "ZI-S110", 1280, 1024),
                ("Zephal Imaging Bench1", 4104, "ZI-S108", 1280, 1024)]
    held = []
    for index, (name, product, sensor_name, width, height) in enumerate(expected):
        camera = ctypes.c_void_p()
        check(hresult(elements[index], 0, ctypes.c_void_p, ctypes.c_void_p)(
            ctypes.byref(IID_IZICamera), ctypes.byref(camera)) == 0, "QueryInterface")
        held.append(camera)

        text = ctypes.c_void_p()
        check(hresult(camera, 8, ctypes.c_void_p)(ctypes.byref(text)) == 0, "productName")
        check(read_bstr(text.value) == name, "productName %r" % read_bstr(text.value))
        runtime.SysFreeString(text)
        value = ctypes.c_int32()
        check(hresult(camera, 7, ctypes.c_void_p)(ctypes.byref(value)) == 0, "productID")
        check(value.value == product, "productID %d" % value.value)

        check(hresult(camera, 12)() == 0, "startTransport")
        check(hresult(camera, 14, ctypes.c_uint8, ctypes.c_uint8, ctypes.c_void_p)(
            0xBA, 0, ctypes.byref(value)) == 0, "readRegister")
        check(value.value in (0x1F01, 0x1B01), "chip version %#x" % value.value)

        frame = VARIANT()
        check(hresult(camera, 16, ctypes.POINTER(VARIANT))(ctypes.byref(frame)) == 0,
              "grabFrame")
        check(frame.vt == VT_ARRAY | VT_UI1, "frame vt %#x" % frame.vt)
        pixels = SAFEARRAY.from_address(frame.value)
        # Right-most dimension first: the height, then the width.
        check(pixels.cDims == 2 and pixels.cbElements == 1, "frame dims")
        check(pixels.rgsabound[0].cElements == height and pixels.rgsabound[1].cElements == width,
              "frame bounds %d x %d" % (pixels.rgsabound[1].cElements,
                                        pixels.rgsabound[0].cElements))
        runtime.VariantClear(ctypes.byref(frame))
        check(hresult(camera, 13)() == 0, "stopTransport")

        sensor = ctypes.c_void_p()
        check(hresult(camera, 22, ctypes.c_void_p)(ctypes.byref(sensor)) == 0, "sensor")
        check(hresult(sensor, 7, ctypes.c_void_p)(ctypes.byref(text)) == 0, "sensorName")
        check(read_bstr(text.value) == sensor_name, "sensorName %r" % read_bstr(text.value))
        runtime.SysFreeString(text)
        check(hresult(sensor, 11, ctypes.c_void_p)(ctypes.byref(value)) == 0, "width")
        check(value.value == width, "width %d" % value.value)
        release(sensor)

    check(hresult(library, 8)() == 0, "CloseCameras")
    value = ctypes.c_int32()
    check(hresult(held[0], 7, ctypes.c_void_p)(ctypes.byref(value)) == E_POINTER,
          "a detached camera answers E_POINTER")
    for camera in held:
        release(camera)
    runtime.VariantClear(ctypes.byref(cameras))
    release(library)
    runtime.CoUninitialize()
    check(server.DllUnregisterServer() == 0, "DllUnregisterServer")
    print("raw vtable client: OK")


if __name__ == "__main__":
    folder = tempfile.mkdtemp(prefix="zicom-py-")
    try:
        os.environ["ZI_COM_REGISTRY"] = os.path.join(folder, "registry")
        data = sys.argv[3]
        os.environ["ZIUSB_SIM"] = "0=KOTA2:%s/ZI-S110.sdat;1=Bench1:%s/ZI-S108.sdat" % (data, data)
        main(sys.argv[1], sys.argv[2], data)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
