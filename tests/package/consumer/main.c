/* A C host linked against an installed library: builds an attribute and
   prints its description and PostScript header. */
#include <stdio.h>
#include <stdlib.h>

#ifdef USE_CLRINFO41
#include <clrinfo41.h>
#else
#include <modeldb41.h>
#endif

int main(void) {
    PM_Attribute attribute;
    uint32_t size = 0;
    char* text;
    PM_ClearAttribute(&attribute);
    PM_AddOptionValueToAttribute(&attribute, 0, 0, 1); /* Paper */
    PM_AddOptionValueToAttribute(&attribute, 0, 1, 1); /* Standard */
    PM_AddOptionValueToAttribute(&attribute, 0, 2, 1); /* Automatic */
    if (PM_GetAttrDescSize(0, attribute, &size) != PM_OK) return 1;
    text = malloc(size);
    if (text == NULL || PM_GetAttrDesc(0, attribute, text, size) != PM_OK) return 1;
    printf("%s\n", text);
    free(text);
    if (PM_GetHeaderSize(0, attribute, &size) != PM_OK) return 1;
    printf("header %u\n", (unsigned)size);
    return 0;
}
