/*
 * Ostrel 4100 printer model database: types, result codes and the PM_
 * functions shared by MODELDB41 and CLRINFO41.
 *
 * Every function uses the C calling convention with an undecorated name
 * (__cdecl on 32-bit Windows). Indexes, counts, tags and sizes are 32-bit
 * unsigned; results are 32-bit signed codes; attribute codes are 64-bit.
 */
#ifndef OSTREL41_MODEL_H
#define OSTREL41_MODEL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  define OSTREL41_CALL __cdecl
#  define OSTREL41_API
#elif defined(__GNUC__)
#  define OSTREL41_CALL
#  define OSTREL41_API __attribute__((visibility("default")))
#else
#  define OSTREL41_CALL
#  define OSTREL41_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes, shared by the PM_ and RynPI_ families. */
#define PM_OK           0
#define PM_ERR_RANGE    2
#define PM_ERR_POINTER  4
#define PM_ERR_BUFFER   5
#define PM_ERR_NOMATCH 10

/* 64-bit attribute code: at most one value per option; low word first in memory. */
typedef uint64_t PM_Attribute;

/* Descriptive head of an option (304 bytes). */
typedef struct PM_OptionInfo {
    char     Name[256];
    char     Key[32];
    uint8_t  Flag;
    uint8_t  Reserved[3];
    uint32_t ValueCount;
    uint64_t Mask;
} PM_OptionInfo;

/* Descriptive head of a value (304 bytes). */
typedef struct PM_ValueInfo {
    char     Name[256];
    char     Key[32];
    uint64_t Code;
    uint8_t  Flag;
    uint8_t  Reserved[3];
    uint32_t PSLength;
} PM_ValueInfo;

#ifdef __cplusplus
#  define OSTREL41_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#  define OSTREL41_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
OSTREL41_STATIC_ASSERT(sizeof(PM_OptionInfo) == 304, "PM_OptionInfo is 304 bytes");
OSTREL41_STATIC_ASSERT(offsetof(PM_OptionInfo, Key) == 256, "PM_OptionInfo.Key");
OSTREL41_STATIC_ASSERT(offsetof(PM_OptionInfo, Flag) == 288, "PM_OptionInfo.Flag");
OSTREL41_STATIC_ASSERT(offsetof(PM_OptionInfo, ValueCount) == 292, "PM_OptionInfo.ValueCount");
OSTREL41_STATIC_ASSERT(offsetof(PM_OptionInfo, Mask) == 296, "PM_OptionInfo.Mask");
OSTREL41_STATIC_ASSERT(sizeof(PM_ValueInfo) == 304, "PM_ValueInfo is 304 bytes");
OSTREL41_STATIC_ASSERT(offsetof(PM_ValueInfo, Key) == 256, "PM_ValueInfo.Key");
OSTREL41_STATIC_ASSERT(offsetof(PM_ValueInfo, Code) == 288, "PM_ValueInfo.Code");
OSTREL41_STATIC_ASSERT(offsetof(PM_ValueInfo, Flag) == 296, "PM_ValueInfo.Flag");
OSTREL41_STATIC_ASSERT(offsetof(PM_ValueInfo, PSLength) == 300, "PM_ValueInfo.PSLength");

/* Model queries. PM_GetPrinterName needs a 256-character buffer. */
OSTREL41_API int32_t OSTREL41_CALL PM_GetPrinterCount(uint32_t* count);
OSTREL41_API int32_t OSTREL41_CALL PM_GetPrinterName(uint32_t printer, char* name);
OSTREL41_API int32_t OSTREL41_CALL PM_GetOptionIndex(uint32_t optionId, uint32_t* index);
OSTREL41_API int32_t OSTREL41_CALL PM_GetOptionCount(uint32_t printer, uint32_t* count);
OSTREL41_API int32_t OSTREL41_CALL PM_GetOptionInfo(uint32_t printer, uint32_t option, PM_OptionInfo* info);
OSTREL41_API int32_t OSTREL41_CALL PM_GetValueCount(uint32_t printer, uint32_t option, uint32_t* count);
OSTREL41_API int32_t OSTREL41_CALL PM_GetValueInfo(uint32_t printer, uint32_t option, uint32_t value,
                                                   PM_ValueInfo* info);
OSTREL41_API int32_t OSTREL41_CALL PM_GetManufacturerTag(uint32_t printer, uint32_t* tag);
OSTREL41_API int32_t OSTREL41_CALL PM_GetModelTag(uint32_t printer, uint32_t* tag);
OSTREL41_API int32_t OSTREL41_CALL PM_GetTagFamiltyCount(uint32_t printer, uint32_t* count);
OSTREL41_API int32_t OSTREL41_CALL PM_GetTagFamiltyTag(uint32_t printer, uint32_t family, uint32_t* tag);
OSTREL41_API int32_t OSTREL41_CALL PM_GetValuePSSize(uint32_t printer, uint32_t option, uint32_t value,
                                                     uint32_t* size);
OSTREL41_API int32_t OSTREL41_CALL PM_GetValuePS(uint32_t printer, uint32_t option, uint32_t value,
                                                 char* buffer, uint32_t bufferSize);

/* Attribute codes, descriptions and PostScript headers. */
OSTREL41_API void    OSTREL41_CALL PM_ClearAttribute(PM_Attribute* attribute);
OSTREL41_API int32_t OSTREL41_CALL PM_AddOptionValueToAttribute(PM_Attribute* attribute, uint32_t printer,
                                                                uint32_t option, uint32_t value);
OSTREL41_API int32_t OSTREL41_CALL PM_ExtractValueFromComposite(uint32_t printer, uint32_t option,
                                                                PM_Attribute* attribute, uint32_t* value,
                                                                void* reserved);
OSTREL41_API int32_t OSTREL41_CALL PM_ExtractNextAttribute(PM_Attribute* attribute, uint32_t printer,
                                                           uint32_t* option, uint32_t* value, uint8_t* done);
OSTREL41_API int32_t OSTREL41_CALL PM_GetAttrDescSize(uint32_t printer, PM_Attribute attribute, uint32_t* size);
OSTREL41_API int32_t OSTREL41_CALL PM_GetAttrDesc(uint32_t printer, PM_Attribute attribute, char* buffer,
                                                  uint32_t bufferSize);
OSTREL41_API int32_t OSTREL41_CALL PM_GetHeaderSize(uint32_t printer, PM_Attribute attribute, uint32_t* size);
OSTREL41_API int32_t OSTREL41_CALL PM_GetHeader(uint32_t printer, PM_Attribute attribute, char* buffer,
                                                uint32_t bufferSize);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL41_MODEL_H */
