/* A host built as for MSVC (clang's MSVC target, linked by lld-link against
   CLRINFO41.lib) and with no C runtime at all, so that nothing but the import
   library connects it to the DLL: it builds an attribute, prints its
   description and exits with 0. */
#include "clrinfo41.h"

#define STD_OUTPUT_HANDLE ((unsigned long)-11)
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* bytes, unsigned long count,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

void __cdecl HostMain(void) {
    PM_Attribute attribute;
    uint32_t size = 0;
    unsigned long written = 0;
    char text[256];
    PM_ClearAttribute(&attribute);
    PM_AddOptionValueToAttribute(&attribute, 0, 0, 1); /* Paper */
    if (PM_GetAttrDescSize(0, attribute, &size) != PM_OK || size > sizeof text ||
        PM_GetAttrDesc(0, attribute, text, size) != PM_OK)
        ExitProcess(1);
    text[size - 1] = '\n';
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, size, &written, 0);
    ExitProcess(written == size ? 0 : 1);
}
