/* zidlib: the device library's public interface.
 *
 * One camera record per opened evaluation board; every further device operation goes through
 * the operation pointers of that record. All records are owned by the library from
 * zi_OpenCameras to zi_CloseCameras. The layout of every record below is part of the interface:
 * the order of fields and of operation slots must not change.
 */
#ifndef ZIDLIB_H
#define ZIDLIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

#if defined(ZIDLIB_BUILDING)
#define ZIDLIB_API __attribute__((visibility("default")))
#else
#define ZIDLIB_API
#endif

#define ZI_NAME_LEN 200 /* every fixed text field, terminator included */
#define ZI_MAX_CAMERAS 32 /* room a caller's camera array must have */
#define ZI_MAX_STATUS_WORDS 400
#define ZI_REG_CACHE_UNKNOWN ((int32_t)0x80000000) /* register-cache slot holds no value */

/* Result codes of the open path and the operations. */
enum {
    ZI_CAMERA_SUCCESS = 0,
    ZI_CAMERA_ERROR = 1,
    ZI_SDAT_OPEN_ERROR = 2,
    ZI_SDAT_REGISTER_ERROR = 3,
    ZI_SDAT_SECTION_ERROR = 4,
    ZI_SDAT_KEY_ERROR = 5,
    ZI_SENSOR_FILE_ERROR = 7,
    ZI_SENSOR_NOT_FOUND = 8,
    ZI_SENSOR_NOT_SUPPORTED = 10,
    /* The description names a frame no board can stream: WIDTH or HEIGHT 0, BITS_PER_CLOCK 0
     * or above 16, CLOCKS_PER_PIXEL 0, or a frame too large for a frame buffer. */
    ZI_SENSOR_FORMAT_ERROR = 11
};

/* Result codes of grabFrame beyond 0 and 1. */
enum {
    ZI_GRAB_READ_ERROR = 3,
    ZI_GRAB_SHORT_FRAME = 4,
    ZI_GRAB_CHECK_ERROR = 5,
    ZI_GRAB_BUFFER_TOO_SMALL = 6,
    ZI_GRAB_NO_SENSOR = 9
};

typedef enum zi_image_types {
    ZI_UNKNOWN_IMAGE_TYPE = 0,
    ZI_BAYER_8 = 1,
    ZI_BAYER_10 = 2,
    ZI_BAYER_8_ZOOM2 = 3,
    ZI_BAYER_8_ZOOM4 = 4,
    ZI_BAYER_10_ZOOM2 = 5,
    ZI_BAYER_10_ZOOM4 = 6,
    ZI_YCBCR = 7,
    ZI_RGB565 = 8,
    ZI_RGB555 = 9,
    ZI_RGB444X = 10,
    ZI_RGBX444 = 11,
    ZI_RGB24 = 12,
    ZI_RGB32 = 13,
    ZI_BAYER_12 = 14,
    ZI_BAYER_S12 = 15,
    ZI_RGB48 = 16
} zi_image_types;

typedef enum zi_sensor_types {
    ZI_UNKNOWN_SENSOR = 0,
    ZI_S101 = 1,
    ZI_S102 = 2,
    ZI_S104 = 3,
    ZI_S105 = 4,
    ZI_S101_SOC = 5,
    ZI_S102_SOC = 6,
    ZI_S107 = 7,
    ZI_S108_SOC = 8,
    ZI_S109 = 9,
    ZI_S104_SOC = 10,
    ZI_S108 = 11,
    ZI_S111 = 12,
    ZI_S103 = 13,
    ZI_S105_SOC = 14,
    ZI_S110 = 15,
    ZI_S110_SOC = 16,
    ZI_S106 = 17
} zi_sensor_types;

typedef enum zi_product_ids {
    ZI_UNKNOWN_PRODUCT = 0,
    ZI_TUNDRA = 0x1002,
    ZI_KOTA_1 = 0x1003,
    ZI_KOTA_1A = 0x1004,
    ZI_NETEYE = 0x1006,
    ZI_KOTA_2 = 0x1007,
    ZI_BENCH_1 = 0x1008,
    ZI_SLOTCAM_1 = 0xD100
} zi_product_ids;

typedef enum zi_modes {
    ZI_SWIZZLE_MODE = 0,
    ZI_ERROR_CHECK_MODE = 1,
    ZI_READ_SYNC = 2,
    ZI_WRITE_SYNC = 3,
    ZI_READ_REG_SIZE = 4,
    ZI_WRITE_REG_SIZE = 5,
    ZI_CONTINUOUS_READ = 6,
    ZI_SWIZZLE_DEFAULT = 7,
    ZI_USE_REG_CACHE = 8
} zi_modes;

typedef enum zi_chip_types {
    ZI_UNKNOWN_CHIP = 0,
    ZI_VIDEO_ENCODER = 1,
    ZI_FPGA = 2
} zi_chip_types;

#pragma pack(push, 1)
typedef struct zi_bitfield_t {
    char id[ZI_NAME_LEN];
    uint16_t bitmask;
    uint8_t rw;
    char desc[ZI_NAME_LEN];
    char detail[ZI_NAME_LEN];
} zi_bitfield_t;

typedef struct zi_reg_t {
    char unique_desc[ZI_NAME_LEN];
    uint8_t reg_addr;
    uint8_t reg_space; /* the page's val */
    uint16_t bitmask;
    uint16_t default_val;
    uint8_t rw; /* 0 read-only, 1 writable */
    char reg_desc[ZI_NAME_LEN];
    char detail[ZI_NAME_LEN];
    uint8_t num_bitfields;
    zi_bitfield_t* bitfield;
} zi_reg_t;
#pragma pack(pop)

typedef struct zi_addrSpaceVal_t {
    char key[ZI_NAME_LEN];
    char name[ZI_NAME_LEN];
    int16_t val;
} zi_addrSpaceVal_t;

typedef struct zi_addrSpace_t {
    uint8_t reg_addr; /* the page-select register ADDR_SPACE_SEL */
    uint16_t num_vals;
    zi_addrSpaceVal_t* addr_space_val;
} zi_addrSpace_t;

typedef struct zi_chip_t {
    char chipName[ZI_NAME_LEN];
    int32_t chipType;
    uint8_t shipAddr;
    int16_t num_regs;
    zi_reg_t* regs;
} zi_chip_t;

typedef struct zi_sensor_t {
    char sensorName[ZI_NAME_LEN];
    int32_t sensorType;
    uint32_t fullWidth;
    uint32_t fullHeight;
    uint32_t width;
    uint32_t height;
    int32_t zoomFactor;
    int32_t pixelBytes;
    uint32_t pixelBits;
    uint32_t bufferSize;
    int32_t imageType;
    uint8_t shipAddr;
    uint16_t num_regs;
    zi_reg_t* regs;
    zi_addrSpace_t* addr_space;
    char sensorFileName[ZI_NAME_LEN];
    int32_t sensorVersion;
    char partNumber[ZI_NAME_LEN];
} zi_sensor_t;

/* What getTransportStatus copies out. */
typedef struct zi_transportStatus_t {
    uint32_t frameNumber;
    uint32_t expectedBytes;
    uint32_t receivedBytes;
    uint32_t statusCount;
    uint16_t status[ZI_MAX_STATUS_WORDS];
} zi_transportStatus_t;

typedef struct _zi_camera_t _zi_camera_t;
typedef struct zi_transport_t zi_transport_t; /* private to the library */

/* The seven board operations, in slot order. */
typedef struct zi_boardOps_t {
    uint16_t (*vendorRequest)(_zi_camera_t* cam, uint8_t request, uint8_t direction,
                              uint16_t wValue, uint16_t wIndex, uint16_t length, uint8_t* data,
                              uint32_t* bytesReturned);
    uint16_t (*readBoardMem1)(_zi_camera_t* cam, uint16_t address, uint8_t* value);
    uint16_t (*writeBoardMem1)(_zi_camera_t* cam, uint16_t address, uint8_t high, uint8_t low);
    uint16_t (*readBoardMem2)(_zi_camera_t* cam, uint16_t address, uint8_t* value);
    uint16_t (*writeBoardMem2)(_zi_camera_t* cam, uint16_t address, uint8_t high, uint8_t low);
    uint16_t (*readBoardMem3)(_zi_camera_t* cam, uint16_t address, uint8_t* value);
    uint16_t (*writeBoardMem3)(_zi_camera_t* cam, uint16_t address, uint8_t high, uint8_t low);
} zi_boardOps_t;

struct _zi_camera_t {
    uint32_t productID;
    uint16_t productVersion;
    char productName[ZI_NAME_LEN];
    uint32_t firmwareVersion; /* product id << 16 | device release (the firmware level) */
    char transportName[ZI_NAME_LEN];
    zi_transport_t* transport;
    zi_sensor_t* sensor;
    uint16_t num_chips;
    zi_chip_t* chip;
    zi_boardOps_t* boardOps;

    /* The fifteen operations, in slot order. Each returns 0 on success. */
    uint16_t (*startTransport)(_zi_camera_t* cam);
    uint16_t (*stopTransport)(_zi_camera_t* cam);
    uint16_t (*readSensorRegisters)(_zi_camera_t* cam, uint16_t page, uint8_t firstReg,
                                    uint16_t count, uint16_t* values);
    uint16_t (*writeSensorRegisters)(_zi_camera_t* cam, uint16_t page, uint8_t firstReg,
                                     uint16_t count, const uint16_t* values);
    uint16_t (*readSensorRegisterList)(_zi_camera_t* cam, uint16_t count, uint16_t* pages,
                                       uint8_t* regs, uint16_t* values);
    uint16_t (*readRegister)(_zi_camera_t* cam, uint8_t shipAddr, uint8_t reg, uint16_t* value);
    uint16_t (*writeRegister)(_zi_camera_t* cam, uint8_t shipAddr, uint8_t reg, uint16_t value);
    uint16_t (*readRegisters)(_zi_camera_t* cam, uint8_t shipAddr, uint8_t firstReg,
                              uint16_t count, uint16_t* values);
    uint16_t (*writeRegisters)(_zi_camera_t* cam, uint8_t shipAddr, uint8_t firstReg,
                               uint16_t count, const uint16_t* values);
    uint16_t (*grabFrame)(_zi_camera_t* cam, uint8_t* buffer, uint32_t length);
    uint16_t (*getTransportStatus)(_zi_camera_t* cam, zi_transportStatus_t* status);
    uint16_t (*updateFrameSize)(_zi_camera_t* cam, uint32_t width, uint32_t height,
                                uint8_t bitsPerClock, uint8_t clocksPerPixel);
    uint16_t (*setMode)(_zi_camera_t* cam, zi_modes mode, int32_t value);
    uint16_t (*getMode)(_zi_camera_t* cam, zi_modes mode, int32_t* value);
    uint16_t (*initTransport)(_zi_camera_t* cam, uint8_t bitsPerClock, uint8_t clocksPerPixel,
                              uint8_t polarity, uint8_t pixelOffset, uint8_t noFirmwareCalls);
};

/* The nine exports. */
ZIDLIB_API int zi_OpenCameras(_zi_camera_t** cameras, unsigned short* num_cameras,
                              const char* sensor_data);
ZIDLIB_API void zi_CloseCameras(void);
ZIDLIB_API void zi_InvalidateRegCache(_zi_camera_t* cam);
ZIDLIB_API bool zi_ExistsRegister(_zi_camera_t* cam, const char* name);
ZIDLIB_API zi_reg_t* zi_FindRegister(_zi_camera_t* cam, const char* name);
ZIDLIB_API zi_bitfield_t* zi_FindBitfield(_zi_camera_t* cam, const char* reg, const char* bitfield);
ZIDLIB_API void zi_GetImageTypeStr(int type, char* out);
ZIDLIB_API int zi_IsSOC(_zi_camera_t* cam);
ZIDLIB_API int zi_IsBayer(_zi_camera_t* cam);

#ifdef __cplusplus
}
#endif

#endif /* ZIDLIB_H */
